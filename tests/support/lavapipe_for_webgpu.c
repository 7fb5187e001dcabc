/* A Vulkan driver for the WebGPU implementation of the npm package `webgpu`
 * (tests/support/wgsl_run.mjs): it is the CPU driver, lavapipe, but for two
 * features. The implementation takes no adapter whose device lacks dynamic
 * indexing of arrays of sampled and of storage images, which lavapipe does
 * not claim: this driver says the device has both, and asks the device for
 * neither, so that lavapipe makes it. The compute shaders that the tests run
 * through it index no arrays of images.
 *
 * The Vulkan loader finds it through a driver manifest (VK_ICD_FILENAMES)
 * whose library_path is this module; it opens lavapipe by the path in
 * VEXA_LAVAPIPE_LIBRARY, or by its usual name, and forwards the three entry
 * points of a driver to it, each function that the loader asks for being
 * lavapipe's own except the four below. */
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef PFN_vkVoidFunction(VKAPI_PTR *GetProcAddr)(VkInstance, const char *);
typedef VkResult(VKAPI_PTR *Negotiate)(uint32_t *);

static void *lavapipe;
static GetProcAddr lavapipe_instance_proc, lavapipe_physical_device_proc;
static Negotiate lavapipe_negotiate;
static PFN_vkGetPhysicalDeviceFeatures lavapipe_features;
static PFN_vkGetPhysicalDeviceFeatures2 lavapipe_features2, lavapipe_features2_khr;
static PFN_vkCreateDevice lavapipe_create_device;

static int opened(void) {
	if (lavapipe != NULL) return 1;
	const char *path = getenv("VEXA_LAVAPIPE_LIBRARY");
	void *library = dlopen(path != NULL && *path != '\0' ? path : "libvulkan_lvp.so", RTLD_NOW | RTLD_LOCAL);
	if (library == NULL) return 0;
	lavapipe_instance_proc = (GetProcAddr)dlsym(library, "vk_icdGetInstanceProcAddr");
	lavapipe_physical_device_proc = (GetProcAddr)dlsym(library, "vk_icdGetPhysicalDeviceProcAddr");
	lavapipe_negotiate = (Negotiate)dlsym(library, "vk_icdNegotiateLoaderICDInterfaceVersion");
	if (lavapipe_instance_proc == NULL) {
		dlclose(library);
		return 0;
	}
	lavapipe = library;
	return 1;
}

static void claim(VkPhysicalDeviceFeatures *features) {
	features->shaderSampledImageArrayDynamicIndexing = VK_TRUE;
	features->shaderStorageImageArrayDynamicIndexing = VK_TRUE;
}

static void disclaim(VkPhysicalDeviceFeatures *features) {
	features->shaderSampledImageArrayDynamicIndexing = VK_FALSE;
	features->shaderStorageImageArrayDynamicIndexing = VK_FALSE;
}

static VKAPI_ATTR void VKAPI_CALL features(VkPhysicalDevice device, VkPhysicalDeviceFeatures *out) {
	lavapipe_features(device, out);
	claim(out);
}

static VKAPI_ATTR void VKAPI_CALL features2(VkPhysicalDevice device, VkPhysicalDeviceFeatures2 *out) {
	lavapipe_features2(device, out);
	claim(&out->features);
}

static VKAPI_ATTR void VKAPI_CALL features2_khr(VkPhysicalDevice device, VkPhysicalDeviceFeatures2 *out) {
	lavapipe_features2_khr(device, out);
	claim(&out->features);
}

/* The device is asked for neither feature, which lavapipe would refuse: they
 * are cleared in a copy of pEnabledFeatures, and in place in a
 * VkPhysicalDeviceFeatures2 of the chain (whose neighbours can't be copied
 * without knowing their sizes; the caller reads none of it back). */
static VKAPI_ATTR VkResult VKAPI_CALL create_device(VkPhysicalDevice physical, const VkDeviceCreateInfo *info,
	const VkAllocationCallbacks *allocator, VkDevice *device) {
	VkDeviceCreateInfo copy = *info;
	VkPhysicalDeviceFeatures enabled;
	if (info->pEnabledFeatures != NULL) {
		enabled = *info->pEnabledFeatures;
		disclaim(&enabled);
		copy.pEnabledFeatures = &enabled;
	}
	for (VkBaseOutStructure *s = (VkBaseOutStructure *)info->pNext; s != NULL; s = s->pNext) {
		if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) disclaim(&((VkPhysicalDeviceFeatures2 *)s)->features);
	}
	return lavapipe_create_device(physical, &copy, allocator, device);
}

static PFN_vkVoidFunction wrapped(const char *name, PFN_vkVoidFunction function) {
	if (function == NULL) return NULL;
	if (strcmp(name, "vkGetPhysicalDeviceFeatures") == 0) {
		lavapipe_features = (PFN_vkGetPhysicalDeviceFeatures)function;
		return (PFN_vkVoidFunction)features;
	}
	if (strcmp(name, "vkGetPhysicalDeviceFeatures2") == 0) {
		lavapipe_features2 = (PFN_vkGetPhysicalDeviceFeatures2)function;
		return (PFN_vkVoidFunction)features2;
	}
	if (strcmp(name, "vkGetPhysicalDeviceFeatures2KHR") == 0) {
		lavapipe_features2_khr = (PFN_vkGetPhysicalDeviceFeatures2)function;
		return (PFN_vkVoidFunction)features2_khr;
	}
	if (strcmp(name, "vkCreateDevice") == 0) {
		lavapipe_create_device = (PFN_vkCreateDevice)function;
		return (PFN_vkVoidFunction)create_device;
	}
	return function;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetInstanceProcAddr(VkInstance instance, const char *name) {
	if (!opened()) return NULL;
	return wrapped(name, lavapipe_instance_proc(instance, name));
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetPhysicalDeviceProcAddr(VkInstance instance, const char *name) {
	if (!opened() || lavapipe_physical_device_proc == NULL) return NULL;
	return wrapped(name, lavapipe_physical_device_proc(instance, name));
}

VKAPI_ATTR VkResult VKAPI_CALL vk_icdNegotiateLoaderICDInterfaceVersion(uint32_t *version) {
	if (!opened() || lavapipe_negotiate == NULL) return VK_ERROR_INCOMPATIBLE_DRIVER;
	return lavapipe_negotiate(version);
}
