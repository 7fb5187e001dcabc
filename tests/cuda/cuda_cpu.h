// Builds a CUDA or HIP compute text for the CPU: g++ includes this header
// ahead of the text (-include cuda_cpu.h, with -DCUDA_CPU_HIP for a HIP
// text) and makes a shared object of it, which cuda_runner.h loads and runs.
// Every thread of a block is a thread of the host, and the blocks of the grid
// run one after the other, so that `__shared__` variables, static storage
// here, are the running block's own. The vector types and their make_
// functions are the CUDA toolkit's own headers (-I<toolkit>/include), so that
// structures that hold them have the device's layout: float3 of 12 bytes
// aligned to 4, float4 aligned to 16, and so on; HIP's types have the same
// layout. HIP's helpers may use _Float16, which g++ has on x86-64 as it is.
//
// The state of the launch (which thread this is, the block's barriers, the
// warps' exchange slots) lives in the test program, which exports it to the
// shared objects it loads: the first part below is what both sides see, and
// cuda_runner.cpp includes it alone (CUDA_CPU_RUNNER), without the toolkit.
//
// A warp is as wide as the launch says, the subgroups of the device whose run
// the kernel is compared with; `warpSize` is that width, as it is a value and
// not a constant in CUDA too. The lanes of a warp are the threads of
// consecutive linear indices in the block. Shuffles, votes and __syncwarp
// take every lane of the warp: the masks are not read, as a text that
// computes the same in every lane never needs them. Inline PTX has no
// meaning for g++: the runner writes the statements that it knows as calls
// of the functions of cuda_cpu::ptx below.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef CUDA_CPU_RUNNER
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <math.h>
#include <stdlib.h>
#include <type_traits>
#include <utility>

#include <vector_functions.h>
#include <vector_types.h>
#endif

namespace cuda_cpu {

#ifdef CUDA_CPU_RUNNER
struct Index {
	unsigned x, y, z;
};
typedef Index Dim;
#else
typedef uint3 Index;
typedef dim3 Dim;
#endif

// which thread of the launch runs
struct Thread {
	Index thread, block;
	unsigned lane, warp;
};
extern thread_local Thread self;
extern Dim block_dim, grid_dim;
extern unsigned warp_size;

// the block's barrier, and the barrier of the calling thread's warp
void sync_block();
void sync_warp();
// the exchange slots of the calling thread's warp, one per lane
uint64_t *warp_slots();
// the lanes of the calling thread's warp (fewer than warp_size in the last
// warp of a block that is not a whole number of warps)
unsigned warp_lanes();

// a parameter of a kernel: a pointer to bytes of what it points to (0 for
// void), or a value of bytes
struct Parameter {
	bool pointer;
	size_t bytes;
};

} // namespace cuda_cpu

#ifndef CUDA_CPU_RUNNER

// the device's words for where things live and how they are called, which
// the host has no use for (the toolkit's headers give some of them other
// meanings: they go first)
#undef __global__
#undef __device__
#undef __host__
#undef __shared__
#undef __constant__
#undef __managed__
#undef __forceinline__
#undef __noinline__
#undef __grid_constant__
#undef __launch_bounds__
#undef __restrict__
#define __global__
#define __device__
#define __host__
#define __shared__ static
#define __constant__
#define __managed__
#define __forceinline__ inline
#define __noinline__
#define __grid_constant__
#define __launch_bounds__(...)
#define __restrict__ __restrict

#define threadIdx (cuda_cpu::self.thread)
#define blockIdx (cuda_cpu::self.block)
#define blockDim (cuda_cpu::block_dim)
#define gridDim (cuda_cpu::grid_dim)
#define warpSize (static_cast<int>(cuda_cpu::warp_size))

namespace cuda_cpu {

// The kernel's parameters, for the runner to check the buffers and push
// constants it passes, and the kernel called with p[i] as its i-th: the
// pointer itself for a pointer, what it points to for a value (a structure of
// push constants, which a call through a cast function pointer could not pass
// by value). The text that g++ builds ends in functions that name the kernel:
//   extern "C" const cuda_cpu::Parameter *cuda_cpu_parameters(unsigned *count)
//   	{ return cuda_cpu::parameters(compute_main, count); }
//   extern "C" void cuda_cpu_launch(void **p) { cuda_cpu::invoke(compute_main, p); }
template <class T>
constexpr Parameter parameter_of() {
	if constexpr (std::is_pointer_v<T>) {
		using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
		if constexpr (std::is_void_v<Pointee>) return {true, 0};
		else return {true, sizeof(Pointee)};
	} else {
		return {false, sizeof(std::remove_reference_t<T>)};
	}
}

template <class... A>
const Parameter *parameters(void (*)(A...), unsigned *count) {
	// one more, so that a kernel without parameters has an array too
	static const Parameter list[] = {parameter_of<A>()..., {false, 0}};
	*count = sizeof...(A);
	return list;
}

template <class T>
T argument(void *p) {
	if constexpr (std::is_pointer_v<T>) return static_cast<T>(p);
	else return *static_cast<std::remove_cv_t<std::remove_reference_t<T>> *>(p);
}

template <class... A, size_t... I>
void call(void (*kernel)(A...), void **p, std::index_sequence<I...>) {
	kernel(argument<A>(p[I])...);
}

template <class... A>
void invoke(void (*kernel)(A...), void **p) {
	call(kernel, p, std::index_sequence_for<A...>{});
}

template <class T>
T bits_as(const void *from) {
	T ret;
	std::memcpy(&ret, from, sizeof(T));
	return ret;
}

// A value of every lane of the warp goes to the lane that asks for it: each
// lane leaves its value in its slot, and after the warp's barrier takes the
// one of lane `from` (its own when there is no such lane); the second barrier
// keeps the slots until every lane has read.
template <class T>
T exchange(T value, unsigned from) {
	static_assert(sizeof(T) <= sizeof(uint64_t), "a shuffle of more than 8 bytes");
	uint64_t *slots = warp_slots();
	uint64_t bits = 0;
	std::memcpy(&bits, &value, sizeof(T));
	slots[self.lane] = bits;
	sync_warp();
	if (from < warp_lanes()) bits = slots[from];
	sync_warp();
	return bits_as<T>(&bits);
}

// every lane's value of the warp, with `each` called on the lane's number and value
template <class T, class Each>
void over_warp(T value, Each each) {
	uint64_t *slots = warp_slots();
	uint64_t bits = 0;
	std::memcpy(&bits, &value, sizeof(T));
	slots[self.lane] = bits;
	sync_warp();
	for (unsigned lane = 0; lane < warp_lanes(); lane++) each(lane, bits_as<T>(&slots[lane]));
	sync_warp();
}

inline unsigned long long ballot(bool predicate) {
	unsigned long long ret = 0;
	over_warp<unsigned>(predicate ? 1u : 0u, [&](unsigned lane, unsigned p) { ret |= static_cast<unsigned long long>(p) << lane; });
	return ret;
}

inline unsigned long long lanes_mask() {
	const unsigned lanes = warp_lanes();
	return lanes >= 64 ? ~0ull : (1ull << lanes) - 1;
}

template <class T, class Combine>
T reduce(T value, Combine combine) {
	T ret{};
	over_warp(value, [&](unsigned lane, T v) { ret = lane == 0 ? v : combine(ret, v); });
	return ret;
}

// A float converted to an integer type as the device's conversions do: NaN
// is 0, and a value out of the type's range is its nearest end.
template <class I, class F>
I saturated(F x) {
	if (x != x) return 0;
	const F low = static_cast<F>(std::numeric_limits<I>::min()), high = static_cast<F>(std::numeric_limits<I>::max());
	if (x <= low) return std::numeric_limits<I>::min();
	if (x >= high) return std::numeric_limits<I>::max();
	return static_cast<I>(x);
}

} // namespace cuda_cpu

inline void __syncthreads() {
	cuda_cpu::sync_block();
}
inline void __syncwarp(unsigned = 0xffffffffu) {
	cuda_cpu::sync_warp();
}
inline void __threadfence() {
	std::atomic_thread_fence(std::memory_order_seq_cst);
}
inline void __threadfence_block() {
	std::atomic_thread_fence(std::memory_order_seq_cst);
}
inline void __threadfence_system() {
	std::atomic_thread_fence(std::memory_order_seq_cst);
}

// bits and integers
inline int __popc(unsigned x) {
	return __builtin_popcount(x);
}
inline int __popcll(unsigned long long x) {
	return __builtin_popcountll(x);
}
inline int __clz(int x) {
	return x == 0 ? 32 : __builtin_clz(static_cast<unsigned>(x));
}
inline int __clzll(long long x) {
	return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x));
}
inline int __ffs(int x) {
	return __builtin_ffs(x);
}
inline int __ffsll(long long x) {
	return __builtin_ffsll(x);
}
inline unsigned __brev(unsigned x) {
	unsigned ret = 0;
	for (int k = 0; k < 32; k++) ret |= ((x >> k) & 1u) << (31 - k);
	return ret;
}
inline unsigned long long __brevll(unsigned long long x) {
	return (static_cast<unsigned long long>(__brev(static_cast<unsigned>(x))) << 32) | __brev(static_cast<unsigned>(x >> 32));
}
inline unsigned __byte_perm(unsigned x, unsigned y, unsigned s) {
	const uint64_t bytes = (static_cast<uint64_t>(y) << 32) | x;
	unsigned ret = 0;
	for (int k = 0; k < 4; k++) ret |= static_cast<unsigned>((bytes >> (((s >> (k * 4)) & 7u) * 8)) & 0xffu) << (k * 8);
	return ret;
}
inline unsigned __funnelshift_l(unsigned lo, unsigned hi, unsigned shift) {
	return static_cast<unsigned>((((static_cast<uint64_t>(hi) << 32) | lo) << (shift & 31u)) >> 32);
}
inline unsigned __funnelshift_r(unsigned lo, unsigned hi, unsigned shift) {
	return static_cast<unsigned>((((static_cast<uint64_t>(hi) << 32) | lo) >> (shift & 31u)));
}
inline unsigned __funnelshift_lc(unsigned lo, unsigned hi, unsigned shift) {
	return static_cast<unsigned>((((static_cast<uint64_t>(hi) << 32) | lo) << (shift > 32u ? 32u : shift)) >> 32);
}
inline unsigned __funnelshift_rc(unsigned lo, unsigned hi, unsigned shift) {
	return static_cast<unsigned>((((static_cast<uint64_t>(hi) << 32) | lo) >> (shift > 32u ? 32u : shift)));
}
inline int __mulhi(int a, int b) {
	return static_cast<int>((static_cast<int64_t>(a) * b) >> 32);
}
inline unsigned __umulhi(unsigned a, unsigned b) {
	return static_cast<unsigned>((static_cast<uint64_t>(a) * b) >> 32);
}
inline long long __mul64hi(long long a, long long b) {
	return static_cast<long long>((static_cast<__int128>(a) * b) >> 64);
}
inline unsigned long long __umul64hi(unsigned long long a, unsigned long long b) {
	return static_cast<unsigned long long>((static_cast<unsigned __int128>(a) * b) >> 64);
}
inline int __mul24(int a, int b) {
	return static_cast<int>(static_cast<uint32_t>((a << 8) >> 8) * static_cast<uint32_t>((b << 8) >> 8));
}
inline unsigned __umul24(unsigned a, unsigned b) {
	return (a & 0xffffffu) * (b & 0xffffffu);
}

// the bits of one type as another
inline int __float_as_int(float x) {
	return cuda_cpu::bits_as<int>(&x);
}
inline unsigned __float_as_uint(float x) {
	return cuda_cpu::bits_as<unsigned>(&x);
}
inline float __int_as_float(int x) {
	return cuda_cpu::bits_as<float>(&x);
}
inline float __uint_as_float(unsigned x) {
	return cuda_cpu::bits_as<float>(&x);
}
inline long long __double_as_longlong(double x) {
	return cuda_cpu::bits_as<long long>(&x);
}
inline double __longlong_as_double(long long x) {
	return cuda_cpu::bits_as<double>(&x);
}
inline double __hiloint2double(int hi, int lo) {
	return __longlong_as_double(static_cast<long long>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo)));
}
inline int __double2hiint(double x) {
	return static_cast<int>(static_cast<uint64_t>(__double_as_longlong(x)) >> 32);
}
inline int __double2loint(double x) {
	return static_cast<int>(static_cast<uint64_t>(__double_as_longlong(x)));
}

// conversions with a rounding of their own (the default one of the host
// rounds to the nearest even), saturating as the device's do
#define CUDA_CPU_CONVERSIONS(from, name, to)                                                                      \
	inline to __##from##2##name##_rn(from x) { return cuda_cpu::saturated<to>(std::nearbyint(x)); }             \
	inline to __##from##2##name##_rz(from x) { return cuda_cpu::saturated<to>(std::trunc(x)); }                 \
	inline to __##from##2##name##_rd(from x) { return cuda_cpu::saturated<to>(std::floor(x)); }                 \
	inline to __##from##2##name##_ru(from x) { return cuda_cpu::saturated<to>(std::ceil(x)); }
CUDA_CPU_CONVERSIONS(float, int, int)
CUDA_CPU_CONVERSIONS(float, uint, unsigned)
CUDA_CPU_CONVERSIONS(float, ll, long long)
CUDA_CPU_CONVERSIONS(float, ull, unsigned long long)
CUDA_CPU_CONVERSIONS(double, int, int)
CUDA_CPU_CONVERSIONS(double, uint, unsigned)
CUDA_CPU_CONVERSIONS(double, ll, long long)
CUDA_CPU_CONVERSIONS(double, ull, unsigned long long)
#undef CUDA_CPU_CONVERSIONS
inline float __int2float_rn(int x) {
	return static_cast<float>(x);
}
inline float __uint2float_rn(unsigned x) {
	return static_cast<float>(x);
}
inline float __double2float_rn(double x) {
	return static_cast<float>(x);
}

// floats: the correctly rounded forms are the host's operations (g++ builds
// the text with -ffp-contract=off, so that a product and a sum stay two
// roundings, as the device's _rn intrinsics are), and the fast forms are the
// precise functions
inline float __fadd_rn(float a, float b) {
	return a + b;
}
inline float __fsub_rn(float a, float b) {
	return a - b;
}
inline float __fmul_rn(float a, float b) {
	return a * b;
}
inline float __fdiv_rn(float a, float b) {
	return a / b;
}
inline float __frcp_rn(float a) {
	return 1.0f / a;
}
inline float __fsqrt_rn(float a) {
	return std::sqrt(a);
}
inline float __fmaf_rn(float a, float b, float c) {
	return std::fma(a, b, c);
}
inline double __dadd_rn(double a, double b) {
	return a + b;
}
inline double __dsub_rn(double a, double b) {
	return a - b;
}
inline double __dmul_rn(double a, double b) {
	return a * b;
}
inline double __ddiv_rn(double a, double b) {
	return a / b;
}
inline double __fma_rn(double a, double b, double c) {
	return std::fma(a, b, c);
}
inline float __fdividef(float a, float b) {
	return a / b;
}
inline float fdividef(float a, float b) {
	return a / b;
}
inline float rsqrtf(float x) {
	return 1.0f / std::sqrt(x);
}
inline double rsqrt(double x) {
	return 1.0 / std::sqrt(x);
}
inline float __frsqrt_rn(float x) {
	return 1.0f / std::sqrt(x);
}
inline float rcbrtf(float x) {
	return 1.0f / std::cbrt(x);
}
inline float __saturatef(float x) {
	return x != x ? 0.0f : x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}
inline float __expf(float x) {
	return std::exp(x);
}
inline float __exp10f(float x) {
	return std::pow(10.0f, x);
}
inline float __logf(float x) {
	return std::log(x);
}
inline float __log2f(float x) {
	return std::log2(x);
}
inline float __log10f(float x) {
	return std::log10(x);
}
inline float __powf(float x, float y) {
	return std::pow(x, y);
}
inline float __sinf(float x) {
	return std::sin(x);
}
inline float __cosf(float x) {
	return std::cos(x);
}
inline float __tanf(float x) {
	return std::tan(x);
}
inline void __sincosf(float x, float *s, float *c) {
	*s = std::sin(x);
	*c = std::cos(x);
}

// min and max of every pair the device has, those of a signed and an
// unsigned operand unsigned; min and max of floats leave a NaN out, as fminf
// and fmaxf do
#define CUDA_CPU_MIN_MAX(a_type, b_type, type)                                                               \
	inline type min(a_type a, b_type b) { return static_cast<type>(a) < static_cast<type>(b) ? static_cast<type>(a) : static_cast<type>(b); } \
	inline type max(a_type a, b_type b) { return static_cast<type>(a) > static_cast<type>(b) ? static_cast<type>(a) : static_cast<type>(b); }
CUDA_CPU_MIN_MAX(int, int, int)
CUDA_CPU_MIN_MAX(unsigned, unsigned, unsigned)
CUDA_CPU_MIN_MAX(int, unsigned, unsigned)
CUDA_CPU_MIN_MAX(unsigned, int, unsigned)
CUDA_CPU_MIN_MAX(long, long, long)
CUDA_CPU_MIN_MAX(unsigned long, unsigned long, unsigned long)
CUDA_CPU_MIN_MAX(long long, long long, long long)
CUDA_CPU_MIN_MAX(unsigned long long, unsigned long long, unsigned long long)
CUDA_CPU_MIN_MAX(long long, unsigned long long, unsigned long long)
CUDA_CPU_MIN_MAX(unsigned long long, long long, unsigned long long)
#undef CUDA_CPU_MIN_MAX
inline float min(float a, float b) {
	return std::fmin(a, b);
}
inline float max(float a, float b) {
	return std::fmax(a, b);
}
inline double min(double a, double b) {
	return std::fmin(a, b);
}
inline double max(double a, double b) {
	return std::fmax(a, b);
}
inline double min(float a, double b) {
	return std::fmin(static_cast<double>(a), b);
}
inline double max(float a, double b) {
	return std::fmax(static_cast<double>(a), b);
}
inline double min(double a, float b) {
	return std::fmin(a, static_cast<double>(b));
}
inline double max(double a, float b) {
	return std::fmax(a, static_cast<double>(b));
}
#ifndef CUDA_CPU_HIP
// CUDA's names of the integer forms (HIP has none, and a HIP text may use them)
inline unsigned umin(unsigned a, unsigned b) {
	return min(a, b);
}
inline unsigned umax(unsigned a, unsigned b) {
	return max(a, b);
}
inline long long llmin(long long a, long long b) {
	return min(a, b);
}
inline long long llmax(long long a, long long b) {
	return max(a, b);
}
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) {
	return min(a, b);
}
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) {
	return max(a, b);
}
#endif

template <class T>
T __ldg(const T *p) {
	return *p;
}

// Atomics, sequentially consistent, on the types the device has them for:
// overloads rather than templates, so that an operand of another integer type
// converts as it does for the device's.
namespace cuda_cpu {
template <class T, class Next>
T update(T *p, Next next) {
	T old = __atomic_load_n(p, __ATOMIC_SEQ_CST);
	while (!__atomic_compare_exchange_n(p, &old, next(old), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
	}
	return old;
}
template <class F, class I>
F update_float(F *p, F v, F (*operation)(F, F)) {
	I *bits = reinterpret_cast<I *>(p);
	I old = __atomic_load_n(bits, __ATOMIC_SEQ_CST);
	for (;;) {
		const F result = operation(bits_as<F>(&old), v);
		if (__atomic_compare_exchange_n(bits, &old, bits_as<I>(&result), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return bits_as<F>(&old);
	}
}
} // namespace cuda_cpu
#define CUDA_CPU_ATOMICS(T)                                                                                                     \
	inline T atomicAdd(T *p, T v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }                                      \
	inline T atomicSub(T *p, T v) { return __atomic_fetch_sub(p, v, __ATOMIC_SEQ_CST); }                                      \
	inline T atomicExch(T *p, T v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }                                    \
	inline T atomicAnd(T *p, T v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }                                      \
	inline T atomicOr(T *p, T v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }                                        \
	inline T atomicXor(T *p, T v) { return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST); }                                      \
	inline T atomicMin(T *p, T v) { return cuda_cpu::update(p, [v](T o) { return v < o ? v : o; }); }                         \
	inline T atomicMax(T *p, T v) { return cuda_cpu::update(p, [v](T o) { return v > o ? v : o; }); }                         \
	inline T atomicCAS(T *p, T compare, T v) {                                                                                \
		__atomic_compare_exchange_n(p, &compare, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);                               \
		return compare;                                                                                                       \
	}
CUDA_CPU_ATOMICS(int)
CUDA_CPU_ATOMICS(unsigned)
CUDA_CPU_ATOMICS(long long)
CUDA_CPU_ATOMICS(unsigned long long)
#undef CUDA_CPU_ATOMICS
inline unsigned short atomicCAS(unsigned short *p, unsigned short compare, unsigned short v) {
	__atomic_compare_exchange_n(p, &compare, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	return compare;
}
inline float atomicAdd(float *p, float v) {
	return cuda_cpu::update_float<float, uint32_t>(p, v, [](float a, float b) { return a + b; });
}
inline double atomicAdd(double *p, double v) {
	return cuda_cpu::update_float<double, uint64_t>(p, v, [](double a, double b) { return a + b; });
}
inline float atomicExch(float *p, float v) {
	return cuda_cpu::update_float<float, uint32_t>(p, v, [](float, float b) { return b; });
}
inline float atomicMin(float *p, float v) {
	return cuda_cpu::update_float<float, uint32_t>(p, v, [](float a, float b) { return std::fmin(a, b); });
}
inline float atomicMax(float *p, float v) {
	return cuda_cpu::update_float<float, uint32_t>(p, v, [](float a, float b) { return std::fmax(a, b); });
}
inline unsigned atomicInc(unsigned *p, unsigned limit) {
	return cuda_cpu::update(p, [limit](unsigned o) { return o >= limit ? 0u : o + 1u; });
}
inline unsigned atomicDec(unsigned *p, unsigned limit) {
	return cuda_cpu::update(p, [limit](unsigned o) { return o == 0u || o > limit ? limit : o - 1u; });
}
// the scopes of the device are one here
#define atomicAdd_block atomicAdd
#define atomicSub_block atomicSub
#define atomicExch_block atomicExch
#define atomicMin_block atomicMin
#define atomicMax_block atomicMax
#define atomicAnd_block atomicAnd
#define atomicOr_block atomicOr
#define atomicXor_block atomicXor
#define atomicCAS_block atomicCAS
#define atomicAdd_system atomicAdd
#define atomicExch_system atomicExch
#define atomicCAS_system atomicCAS

// shuffles: lane `src` of each group of `width` lanes, or the lane `delta`
// below or above in the group (the own value where there is none), or the
// lane of the own number xor `mask` (the own value for a lane of a later group)
namespace cuda_cpu {
inline unsigned group_of(int width) {
	return self.lane / static_cast<unsigned>(width) * static_cast<unsigned>(width);
}
} // namespace cuda_cpu
template <class T>
T __shfl_sync(unsigned, T v, int src, int width = warpSize) {
	return cuda_cpu::exchange(v, cuda_cpu::group_of(width) + static_cast<unsigned>(src) % static_cast<unsigned>(width));
}
template <class T>
T __shfl_up_sync(unsigned, T v, unsigned delta, int width = warpSize) {
	const unsigned lane = cuda_cpu::self.lane;
	return cuda_cpu::exchange(v, lane - cuda_cpu::group_of(width) >= delta ? lane - delta : lane);
}
template <class T>
T __shfl_down_sync(unsigned, T v, unsigned delta, int width = warpSize) {
	const unsigned lane = cuda_cpu::self.lane;
	return cuda_cpu::exchange(v, lane - cuda_cpu::group_of(width) + delta < static_cast<unsigned>(width) ? lane + delta : lane);
}
template <class T>
T __shfl_xor_sync(unsigned, T v, int mask, int width = warpSize) {
	const unsigned lane = cuda_cpu::self.lane, other = lane ^ static_cast<unsigned>(mask);
	return cuda_cpu::exchange(v, other < cuda_cpu::group_of(width) + static_cast<unsigned>(width) ? other : lane);
}

// votes
inline unsigned __ballot_sync(unsigned, int predicate) {
	return static_cast<unsigned>(cuda_cpu::ballot(predicate != 0));
}
inline int __all_sync(unsigned, int predicate) {
	return cuda_cpu::ballot(predicate != 0) == cuda_cpu::lanes_mask();
}
inline int __any_sync(unsigned, int predicate) {
	return cuda_cpu::ballot(predicate != 0) != 0;
}
inline unsigned __match_any_sync(unsigned, unsigned v) {
	unsigned ret = 0;
	cuda_cpu::over_warp(v, [&](unsigned lane, unsigned w) { ret |= w == v ? 1u << lane : 0u; });
	return ret;
}
#define CUDA_CPU_REDUCE(name, T, expression)                                             \
	inline T __reduce_##name##_sync(unsigned, T value) {                                 \
		return cuda_cpu::reduce(value, [](T a, T b) -> T { return expression; });        \
	}
CUDA_CPU_REDUCE(add, unsigned, a + b)
CUDA_CPU_REDUCE(add, int, static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)))
CUDA_CPU_REDUCE(min, unsigned, a < b ? a : b)
CUDA_CPU_REDUCE(min, int, a < b ? a : b)
CUDA_CPU_REDUCE(max, unsigned, a > b ? a : b)
CUDA_CPU_REDUCE(max, int, a > b ? a : b)
CUDA_CPU_REDUCE(and, unsigned, a & b)
CUDA_CPU_REDUCE(or, unsigned, a | b)
CUDA_CPU_REDUCE(xor, unsigned, a ^ b)
#undef CUDA_CPU_REDUCE

// The instructions and special registers of inline PTX that the runner
// writes as calls (cuda_runner.cpp): the result is the first operand, the
// others are the arguments, and `.` is `_` in the names.
namespace cuda_cpu {
namespace ptx {
inline unsigned short cvt_rn_f16_f32(float x) {
	const _Float16 h = static_cast<_Float16>(x);
	return bits_as<unsigned short>(&h);
}
inline float cvt_f32_f16(unsigned short x) {
	return static_cast<float>(bits_as<_Float16>(&x));
}
inline unsigned laneid() {
	return self.lane;
}
inline unsigned warpid() {
	return self.warp;
}
inline unsigned lanemask_eq() {
	return 1u << self.lane;
}
inline unsigned lanemask_lt() {
	return (1u << self.lane) - 1u;
}
inline unsigned lanemask_le() {
	return (2u << self.lane) - 1u;
}
inline unsigned lanemask_gt() {
	return ~lanemask_le();
}
inline unsigned lanemask_ge() {
	return ~lanemask_lt();
}
} // namespace ptx
} // namespace cuda_cpu

#ifdef CUDA_CPU_HIP
// HIP's names, without masks, and its masks of 64 lanes
inline unsigned long long __activemask() {
	return cuda_cpu::lanes_mask();
}
template <class T>
T __shfl(T v, int src, int width = warpSize) {
	return __shfl_sync(0u, v, src, width);
}
template <class T>
T __shfl_up(T v, unsigned delta, int width = warpSize) {
	return __shfl_up_sync(0u, v, delta, width);
}
template <class T>
T __shfl_down(T v, unsigned delta, int width = warpSize) {
	return __shfl_down_sync(0u, v, delta, width);
}
template <class T>
T __shfl_xor(T v, int mask, int width = warpSize) {
	return __shfl_xor_sync(0u, v, mask, width);
}
inline unsigned long long __ballot(int predicate) {
	return cuda_cpu::ballot(predicate != 0);
}
inline int __all(int predicate) {
	return cuda_cpu::ballot(predicate != 0) == cuda_cpu::lanes_mask();
}
inline int __any(int predicate) {
	return cuda_cpu::ballot(predicate != 0) != 0;
}
inline unsigned __lane_id() {
	return cuda_cpu::self.lane;
}
#else
inline unsigned __activemask() {
	return static_cast<unsigned>(cuda_cpu::lanes_mask());
}
#endif

#endif // CUDA_CPU_RUNNER
