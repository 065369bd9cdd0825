#pragma once
// Inputs of heavy numeric tests sized by the build. The optimised build runs
// the full size. The sanitizer build runs the same checks several times
// slower; a memory or undefined-behaviour fault shows on a smaller input of
// the same shape just as well, so there a test may use a smaller one.

namespace quarel::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// `full` in an optimised build, `sanitized` under the sanitizers.
template <class T>
constexpr T SizeForBuild(T full, T sanitized)
{
    return kSanitizerBuild ? sanitized : full;
}

} // namespace quarel::test
