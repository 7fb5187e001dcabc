struct ShaderCallable0 {
	float data;
};
[shader("callable")]
void main(inout ShaderCallable0 exposure) {
	exposure.data = 1.0f - exp(-max(exposure.data, 0.0f) * 2.0f);
}
