// qualifiers of a structure declared without a variable were written as
// decorations of its struct type, which only variables take
#version 450
flat centroid noperspective struct S { int a; };
layout(location = 0) flat in int i;
layout(location = 0) out vec4 o;
void main() { S s; s.a = i; o = vec4(s.a); }
