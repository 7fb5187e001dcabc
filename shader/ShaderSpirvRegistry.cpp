// The format registry: one entry per output format, either a prototype
// object, entered by its registering constructor and removed by its
// destructor, or the maker of a backend's prototype, which makes it the first
// time it is called. The entries change only while the program starts and
// when an entered object comes or goes, so that threads may ask for formats
// at once. The registry is made on first use, so it exists whatever order the
// static formats of different source files are entered in, and it outlives
// every one of them. The registry names no format: the build links every
// object of the backends into each program that links the library, so their
// formats are entered before `main` whether or not the program names them.
#include "shader/ShaderSpirv.h"

#include "core/Log.h"

namespace Vexa {

namespace {

struct Format {
	ShaderSpirv *prototype = nullptr;
	ShaderSpirv::PrototypeMaker make = nullptr;
};

Map<String, Format> &registry() {
	static Map<String, Format> formats;
	return formats;
}

} // namespace

const ShaderSpirv::TargetPolicy ShaderSpirv::listing_policy;

// The lookups read the module and count in `errors`, members that are made
// after them but only read once `load` has filled them.
ShaderSpirv::ShaderSpirv() : ShaderSpirvLookups(module, errors, quiet_lookups) {
}

ShaderSpirv::ShaderSpirv(const char *format) : ShaderSpirvLookups(module, errors, quiet_lookups) {
	enter_format(format);
}

ShaderSpirv::ShaderSpirv(const TargetPolicy &policy) : ShaderSpirvLookups(module, errors, quiet_lookups), policy(&policy) {
}

ShaderSpirv::~ShaderSpirv() {
	// an entered prototype leaves the registry
	Map<String, Format> &formats = registry();
	for (auto it = formats.begin(); it != formats.end(); ++it) {
		if (it->value.prototype != this) continue;
		formats.remove(it->key);
		return;
	}
}

void ShaderSpirv::enter_format(const char *format) {
	registry().insert(String(format), Format{this, nullptr});
}

void ShaderSpirv::enter_format(const char *format, PrototypeMaker make) {
	registry().insert(String(format), Format{nullptr, make});
}

ShaderSpirv *ShaderSpirv::clone() const {
	return nullptr;
}

ShaderSpirv *ShaderSpirv::get(const char *format) {
	// every output is a backend's, the listing's too: the base writes none
	if (format == nullptr) {
		Log::printf(Log::Error, "ShaderSpirv::get(): no shader format\n");
		return nullptr;
	}
	Format *entry = registry().get(String(format));
	if (entry == nullptr) {
		Log::printf(Log::Error, "ShaderSpirv::get(): can't find \"%s\" shader format\n", format);
		return nullptr;
	}
	ShaderSpirv *prototype = entry->prototype ? entry->prototype : entry->make();
	return prototype->clone();
}

bool ShaderSpirv::has_format(const char *format) {
	if (format == nullptr) return false;
	return registry().get(String(format)) != nullptr;
}

} // namespace Vexa
