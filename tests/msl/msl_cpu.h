// Builds an MSL compute text for the CPU: msl_runner.cpp makes a shared
// object of the text, which includes the model of the Metal standard library
// (tests/backends/msl/, whose math has bodies), followed by this header and
// by a few lines that call the kernel. Every thread of a threadgroup is a
// thread of the host, and the threadgroups run one after the other.
//
// The runner, not the text, knows which thread runs and where the buffers
// are: each thread calls msl_cpu_invoke of the object with its Invocation and
// the buffers by their [[buffer(i)]], and the kernel takes its arguments from
// them. The functions of metal_compute that the model only declares are
// defined here, on the runner's Host: the barriers, and the SIMD-group
// functions that a group of `width` lanes (the subgroups of the device whose
// run the kernel is compared with, of consecutive thread indices) computes by
// exchanging values, and the quad functions, of four consecutive lanes of
// it. A ballot's bits are the lanes' (a quad's, the lanes' in their quad);
// every lane of a group is active, since a lane that skips a SIMD-group
// function leaves the others waiting, which the runner reports. Not defined,
// so that a text that calls it does not link, and the runner names it:
// simd_is_helper_thread, which a compute kernel has no use for.
//
// The declarations ahead of the model's functions are what both sides see:
// msl_runner.cpp includes them alone (MSL_CPU_RUNNER), without the model.
// The kernel's side includes no header of C++'s, which the model's macros
// (double among them) would break.
#pragma once

#ifdef MSL_CPU_RUNNER
#include <cstddef>
#include <cstdint>
#else
#include <metal_stdlib>
#endif

namespace msl_cpu {

#ifndef MSL_CPU_RUNNER
using metal::size_t;
using metal::uint32_t;
using metal::uint64_t;
#endif

struct Host;
struct Invocation;

// the exchange slot of a lane: a value of the SIMD-group functions
struct Slot {
	uint64_t words[4];
};

// what the kernel's shared object calls in the runner, for the calling thread
struct Host {
	void (*group_barrier)(const Invocation &);
	void (*simd_barrier)(const Invocation &);
	Slot *(*simd_slots)(const Invocation &);
};

// where an argument of the kernel comes from: a buffer, or a built-in (the
// names of the attributes, in source_names)
enum class Source : unsigned {
	buffer,
	thread_position_in_grid,
	thread_position_in_threadgroup,
	threadgroup_position_in_grid,
	threads_per_threadgroup,
	threadgroups_per_grid,
	threads_per_grid,
	thread_index_in_threadgroup,
	thread_index_in_simdgroup,
	threads_per_simdgroup,
	thread_execution_width,
	simdgroup_index_in_threadgroup,
	simdgroups_per_threadgroup,
};
constexpr const char *source_names[] = {"buffer", "thread_position_in_grid", "thread_position_in_threadgroup", "threadgroup_position_in_grid",
	"threads_per_threadgroup", "threadgroups_per_grid", "threads_per_grid", "thread_index_in_threadgroup", "thread_index_in_simdgroup",
	"threads_per_simdgroup", "thread_execution_width", "simdgroup_index_in_threadgroup", "simdgroups_per_threadgroup"};
constexpr unsigned source_count = sizeof(source_names) / sizeof(source_names[0]);

// the built-in values of a thread of the launch, by their Source: three
// components each, of which a scalar has the first
struct Invocation {
	uint32_t values[source_count][3];
	// the lanes of its SIMD group: fewer than the width in the last one of a
	// threadgroup that is not a whole number of them
	uint32_t simd_lanes;
	const Host *host;
	uint32_t operator[](Source s) const { return values[unsigned(s)][0]; }
};

// a parameter of the kernel: a pointer to bytes of what it points to, a
// reference to bytes, or a value of bytes
struct Parameter {
	bool pointer;
	size_t bytes;
};

} // namespace msl_cpu

#ifndef MSL_CPU_RUNNER

namespace msl_cpu {

// the parameters of the kernel, for the runner to check the buffers it passes
template <class T>
struct parameter_of {
	static constexpr Parameter value = {false, sizeof(T)};
};
template <class T>
struct parameter_of<T &> {
	static constexpr Parameter value = {false, sizeof(T)};
};
template <class T>
struct parameter_of<T *> {
	static constexpr Parameter value = {true, sizeof(T)};
};

template <class... A>
const Parameter *parameters(void (*)(A...), unsigned *count) {
	// one more, so that a kernel without parameters has an array too
	static const Parameter list[] = {parameter_of<A>::value..., {false, 0}};
	*count = sizeof...(A);
	return list;
}

template <size_t I, class... A>
struct nth;
template <class A, class... R>
struct nth<0, A, R...> {
	typedef A type;
};
template <size_t I, class A, class... R>
struct nth<I, A, R...> : nth<I - 1, R...> {};

template <class F, size_t I>
struct argument;
template <class... A, size_t I>
struct argument<void (*)(A...), I> {
	typedef typename nth<I, A...>::type type;
};
// the type of the kernel's parameter I
template <class F, size_t I>
using argument_t = typename argument<F, I>::type;

// a buffer as the parameter of type T takes it
template <class T>
struct buffer_as {
	static T get(void *p) { return *static_cast<T *>(p); }
};
template <class T>
struct buffer_as<T &> {
	static T &get(void *p) { return *static_cast<T *>(p); }
};
template <class T>
struct buffer_as<T *> {
	static T *get(void *p) { return static_cast<T *>(p); }
};
template <class T>
T from_buffer(void *p) {
	return buffer_as<T>::get(p);
}

// a built-in value as the parameter of type T takes it: a scalar takes the
// first component of a position or a size
template <class T, Source S>
T built_in(const Invocation &v) {
	constexpr int n = metal::detail::shape<T>::n;
	constexpr bool positional = S <= Source::threads_per_grid;
	static_assert(metal::detail::integral<T> && (n == 1 || (positional && n <= 3)),
		"a built-in is a scalar integer, or a vector of up to three of a position or a size");
	const uint32_t *at = v.values[unsigned(S)];
	if constexpr (n == 1) {
		return T(at[0]);
	} else {
		T r;
		for (int i = 0; i < n; i++) r[i] = at[i];
		return r;
	}
}

// the invocation that the calling thread runs
inline thread_local const Invocation *self = nullptr;

// its lane in its SIMD group
inline unsigned lane() {
	return (*self)[Source::thread_index_in_simdgroup];
}

template <class T>
T bits_as(const void *from) {
	T ret;
	__builtin_memcpy(&ret, from, sizeof(T));
	return ret;
}

// Every lane's value of the SIMD group, with `each` called on the lane's
// number and value: each lane leaves its value in its slot and, after the
// group's barrier, reads the others; the second barrier keeps the slots until
// every lane has read.
template <class T, class Each>
void over_simd(T value, Each each) {
	static_assert(sizeof(T) <= sizeof(Slot), "a SIMD-group value of more than 32 bytes");
	const Invocation &v = *self;
	Slot *slots = v.host->simd_slots(v);
	__builtin_memcpy(&slots[v[Source::thread_index_in_simdgroup]], &value, sizeof(T));
	v.host->simd_barrier(v);
	for (unsigned lane = 0; lane < v.simd_lanes; lane++) each(lane, bits_as<T>(&slots[lane]));
	v.host->simd_barrier(v);
}

// the value of lane `from`, or the own where there is no such lane
template <class T>
T from_lane(T value, unsigned from) {
	T ret = value;
	over_simd(value, [&](unsigned lane, T v) {
		if (lane == from) ret = v;
	});
	return ret;
}

// the first lane of the calling lane's quad, and its lane in the quad
inline unsigned quad_first() {
	return lane() & ~3u;
}
inline unsigned quad_lane() {
	return lane() & 3u;
}

// the value of lane `from` of the own quad, or the own where the quad has
// no such lane
template <class T>
T from_quad(T value, unsigned from) {
	return from_lane(value, from < 4 ? quad_first() + from : ~0u);
}

// The lanes' values combined, of the lanes up to the own (`upto` 1), before
// it (0), or all (2); `identity` when there are none. The lanes are those of
// the SIMD group, or those of the own quad when `quad`.
template <class T, class Combine>
T combined(T value, int upto, T identity, Combine combine, bool quad = false) {
	T ret = identity;
	const unsigned own = lane(), first = quad ? quad_first() : 0u, end = quad ? first + 4u : ~0u;
	over_simd(value, [&](unsigned lane, T v) {
		if (lane >= first && lane < end && (upto == 2 || lane < own || (upto == 1 && lane == own))) ret = combine(ret, v);
	});
	return ret;
}

// the bits of the lanes whose predicate is true, from bit 0 for the first
// lane of the group or, when `quad`, of the own quad
inline uint64_t ballot(bool predicate, bool quad) {
	uint64_t ret = 0;
	const unsigned first = quad ? quad_first() : 0u, end = quad ? first + 4u : ~0u;
	over_simd(predicate, [&](unsigned lane, bool p) {
		if (p && lane >= first && lane < end) ret |= uint64_t(1) << (lane - first);
	});
	return ret;
}

// the bits of the lanes of the group (of the own quad)
inline uint64_t active(bool quad) {
	const unsigned lanes = self->simd_lanes, first = quad ? quad_first() : 0u;
	const unsigned n = quad ? (lanes - first < 4u ? lanes - first : 4u) : lanes;
	return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

template <class T>
T splat(int x) {
	return (T)(metal::detail::scalar_of<T>)x;
}

} // namespace msl_cpu

namespace metal {

void threadgroup_barrier(mem_flags) {
	msl_cpu::self->host->group_barrier(*msl_cpu::self);
}
void simdgroup_barrier(mem_flags) {
	msl_cpu::self->host->simd_barrier(*msl_cpu::self);
}
void atomic_thread_fence(mem_flags, memory_order, thread_scope) {
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
}

simd_vote simd_ballot(bool predicate) {
	return simd_vote(msl_cpu::ballot(predicate, false));
}
simd_vote simd_active_threads_mask() {
	return simd_ballot(true);
}
bool simd_vote::all() const {
	return (v & msl_cpu::active(false)) == msl_cpu::active(false);
}
bool simd_vote::any() const {
	return v != 0;
}
quad_vote quad_ballot(bool predicate) {
	return quad_vote(quad_vote::vote_t(msl_cpu::ballot(predicate, true)));
}
quad_vote quad_active_threads_mask() {
	return quad_ballot(true);
}
bool quad_vote::all() const {
	return (v & msl_cpu::active(true)) == msl_cpu::active(true);
}
bool quad_vote::any() const {
	return v != 0;
}

bool simd_all(bool predicate) {
	return msl_cpu::combined<bool>(predicate, 2, true, [](bool a, bool b) { return a && b; });
}
bool simd_any(bool predicate) {
	return msl_cpu::combined<bool>(predicate, 2, false, [](bool a, bool b) { return a || b; });
}
bool simd_is_first() {
	return msl_cpu::lane() == 0;
}
bool quad_all(bool predicate) {
	return msl_cpu::combined<bool>(predicate, 2, true, [](bool a, bool b) { return a && b; }, true);
}
bool quad_any(bool predicate) {
	return msl_cpu::combined<bool>(predicate, 2, false, [](bool a, bool b) { return a || b; }, true);
}
bool quad_is_first() {
	return msl_cpu::quad_lane() == 0;
}

#define MSL_CPU_COMBINE(name, quad, upto, identity, expression) \
	template <class T, class E> \
	T name(T value) { \
		return msl_cpu::combined(value, upto, identity, [](T a, T b) { return T(expression); }, quad); \
	}
#define MSL_CPU_COMBINES(group, quad) \
	MSL_CPU_COMBINE(group##_sum, quad, 2, T{}, a + b) \
	MSL_CPU_COMBINE(group##_product, quad, 2, msl_cpu::splat<T>(1), a * b) \
	MSL_CPU_COMBINE(group##_min, quad, 2, value, metal::min(a, b)) \
	MSL_CPU_COMBINE(group##_max, quad, 2, value, metal::max(a, b)) \
	MSL_CPU_COMBINE(group##_and, quad, 2, ~T{}, a & b) \
	MSL_CPU_COMBINE(group##_or, quad, 2, T{}, a | b) \
	MSL_CPU_COMBINE(group##_xor, quad, 2, T{}, a ^ b) \
	MSL_CPU_COMBINE(group##_prefix_inclusive_sum, quad, 1, T{}, a + b) \
	MSL_CPU_COMBINE(group##_prefix_inclusive_product, quad, 1, msl_cpu::splat<T>(1), a * b) \
	MSL_CPU_COMBINE(group##_prefix_exclusive_sum, quad, 0, T{}, a + b) \
	MSL_CPU_COMBINE(group##_prefix_exclusive_product, quad, 0, msl_cpu::splat<T>(1), a * b)
MSL_CPU_COMBINES(simd, false)
MSL_CPU_COMBINES(quad, true)
#undef MSL_CPU_COMBINES
#undef MSL_CPU_COMBINE

template <class T, class E>
T simd_broadcast_first(T value) {
	return msl_cpu::from_lane(value, 0);
}
template <class T, class E>
T simd_broadcast(T value, ushort lane) {
	return msl_cpu::from_lane(value, lane);
}
template <class T, class E>
T simd_shuffle(T value, ushort lane) {
	return msl_cpu::from_lane(value, lane);
}
template <class T, class E>
T simd_shuffle_xor(T value, ushort mask) {
	return msl_cpu::from_lane(value, msl_cpu::lane() ^ mask);
}
// the lanes that have no lane `delta` below (above) keep their own value
template <class T, class E>
T simd_shuffle_up(T value, ushort delta) {
	const unsigned lane = msl_cpu::lane();
	return msl_cpu::from_lane(value, lane >= delta ? lane - delta : lane);
}
template <class T, class E>
T simd_shuffle_down(T value, ushort delta) {
	return msl_cpu::from_lane(value, msl_cpu::lane() + delta);
}
// round the group's width
template <class T, class E>
T simd_shuffle_rotate_up(T value, ushort delta) {
	const unsigned width = (*msl_cpu::self)[msl_cpu::Source::threads_per_simdgroup];
	return msl_cpu::from_lane(value, (msl_cpu::lane() + width - delta % width) % width);
}
template <class T, class E>
T simd_shuffle_rotate_down(T value, ushort delta) {
	const unsigned width = (*msl_cpu::self)[msl_cpu::Source::threads_per_simdgroup];
	return msl_cpu::from_lane(value, (msl_cpu::lane() + delta) % width);
}

template <class T, class E>
T quad_broadcast_first(T value) {
	return msl_cpu::from_quad(value, 0);
}
template <class T, class E>
T quad_broadcast(T value, ushort lane) {
	return msl_cpu::from_quad(value, lane);
}
template <class T, class E>
T quad_shuffle(T value, ushort lane) {
	return msl_cpu::from_quad(value, lane);
}
template <class T, class E>
T quad_shuffle_xor(T value, ushort mask) {
	return msl_cpu::from_quad(value, msl_cpu::quad_lane() ^ mask);
}
template <class T, class E>
T quad_shuffle_up(T value, ushort delta) {
	const unsigned lane = msl_cpu::quad_lane();
	return msl_cpu::from_quad(value, lane >= delta ? lane - delta : lane);
}
template <class T, class E>
T quad_shuffle_down(T value, ushort delta) {
	const unsigned lane = msl_cpu::quad_lane();
	return msl_cpu::from_quad(value, lane + delta < 4u ? lane + delta : lane);
}
template <class T, class E>
T quad_shuffle_rotate_up(T value, ushort delta) {
	return msl_cpu::from_quad(value, (msl_cpu::quad_lane() + 4u - delta % 4u) % 4u);
}
template <class T, class E>
T quad_shuffle_rotate_down(T value, ushort delta) {
	return msl_cpu::from_quad(value, (msl_cpu::quad_lane() + delta) % 4u);
}

} // namespace metal

#define MSL_CPU_EXPORT extern "C" __attribute__((visibility("default")))

#endif
