/*
 * Keeps helper bodies deduplicated by key and by identical text, then emits them grouped by kind
 * in enum order, each after its callees; `add` fills the helper list and both index maps, and
 * `get_definitions` drives the recursive `write`.
 */
#include "shader/ShaderSpirvHelperRegistry.h"

namespace Vexa {

bool ShaderSpirvHelperRegistry::is_text_ordered(Kind kind) {
	switch (kind) {
		case KindConstructor:
		case KindOperator:
		case KindFunction:
		case KindWrapper:
		case KindSemantics:
			return true;
		default:
			return false;
	}
}

bool ShaderSpirvHelperRegistry::add(const String &key, const String &body, Kind kind, const Array<String> &calls) {
	if (has(key)) return false;
	// An identical body under a new key shares the existing index, so its text is emitted once.
	if (const uint32_t *known = bodies.get(body)) {
		keys.insert(key, *known);
		return true;
	}
	uint32_t index = helpers.size();
	Helper helper;
	helper.body = body;
	// Out-of-range kinds become KindSemantics, so the loop over kinds still reaches them.
	helper.kind = kind < KindCount ? kind : KindSemantics;
	helper.calls = calls;
	helpers.append(helper);
	keys.insert(key, index);
	bodies.insert(body, index);
	return true;
}

void ShaderSpirvHelperRegistry::clear() {
	helpers.clear();
	keys.clear();
	bodies.clear();
}

void ShaderSpirvHelperRegistry::write(uint32_t index, Array<uint8_t> &states, String &text) const {
	// 0 not yet written, 1 its calls being written, 2 written
	if (states[index] != 0) return;
	// Marking 1 before recursing makes a call back into this helper return at once, which breaks
	// the cycle.
	states[index] = 1;
	const Helper &helper = helpers[index];
	for (uint32_t i = 0; i < helper.calls.size(); i++) {
		// A callee is written here even when its kind comes later in the order.
		if (const uint32_t *callee = keys.get(helper.calls[i])) write(*callee, states, text);
	}
	states[index] = 2;
	text.append(helper.body);
}

String ShaderSpirvHelperRegistry::get_definitions() const {
	String text;
	Array<uint8_t> states;
	states.resize(helpers.size());
	for (uint32_t i = 0; i < states.size(); i++) states[i] = 0;
	for (uint32_t k = 0; k < KindCount; k++) {
		Kind kind = static_cast<Kind>(k);
		if (is_text_ordered(kind)) {
			for (auto it = bodies.begin(); it != bodies.end(); ++it) {
				if (helpers[it->value].kind == kind) write(it->value, states, text);
			}
		} else {
			for (uint32_t i = 0; i < helpers.size(); i++) {
				if (helpers[i].kind == kind) write(i, states, text);
			}
		}
	}
	return text;
}

} // namespace Vexa
