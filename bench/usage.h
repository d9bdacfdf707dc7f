// SPDX-License-Identifier: MIT
// The bench programs' command lines: --help, and the numbers of a call read
// strictly, in the grammar of build/host and python3 -m count_reflections
// (examples/host.c states it):
//
//   MAX_SHELL  [+-]?[0-9]+, from -2147483648 to 2147483647
//   a real     [+-]? and a decimal (1, 1., .5, 1.5e-3), a hex float
//              (0x1.8p+1), inf, infinity or nan (any case); beyond double
//              range it rounds to an infinity or zero, as IEEE 754 does
//
// and nothing else (no spaces, no nan(...), no trailing text).  A rejected
// argument is named in one line, "PROGRAM: NAME: why: 'TEXT'", and the
// program exits with status 2.
#ifndef COUNT_REFLECTIONS_BENCH_USAGE_H
#define COUNT_REFLECTIONS_BENCH_USAGE_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench_usage {

// With -h or --help alone.
inline bool asks_for_help(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// Prints the usage on standard output: exit status 0, or 1 if it cannot be written.
inline int print_help(const char* usage) {
  std::fputs(usage, stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The argument as a message shows it: printable ASCII as itself, any other
// byte (and the quote and backslash) as \xNN, so the message stays one line.
inline std::string quoted(const char* text) {
  std::string out = "'";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p >= 0x20 && *p < 0x7f && *p != '\\' && *p != '\'') {
      out += static_cast<char>(*p);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", *p);
      out += hex;
    }
  }
  return out + "'";
}

// "PROGRAM: MESSAGE" on standard error, exit status 2.
[[noreturn]] inline void reject(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(2);
}

inline bool is_digit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The digits at p: their number, and p moved past them.
inline int skip_digits(const char*& p, bool hex) {
  int count = 0;
  for (; is_digit(*p, hex); ++p) ++count;
  return count;
}

// ASCII case-insensitive equality with a lower-case word.
inline bool is_word(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return *text == '\0';
}

inline bool is_real(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (is_word(p, "inf") || is_word(p, "infinity") || is_word(p, "nan")) return true;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hex) p += 2;
  int digits = skip_digits(p, hex);
  if (*p == '.') digits += skip_digits(++p, hex);
  if (digits == 0) return false;
  if (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E')) {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (skip_digits(p, false) == 0) return false;
  }
  return *p == '\0';
}

inline bool is_integer(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  return skip_digits(text, false) > 0 && *text == '\0';
}

// MAX_SHELL, a decimal integer within int32.
inline int32_t max_shell(const char* program, const char* text) {
  if (!is_integer(text)) reject(program, "MAX_SHELL: not a decimal integer: " + quoted(text));
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    reject(program, "MAX_SHELL: outside int32 (-2147483648 to 2147483647): " + quoted(text));
  return static_cast<int32_t>(value);
}

// A real of the grammar above, correctly rounded (strtod).
inline double real(const char* program, const char* name, const char* text) {
  if (!is_real(text)) reject(program, std::string(name) + ": not a real number: " + quoted(text));
  return std::strtod(text, nullptr);
}

// An option's count, a decimal integer from 1 to most.
inline long positive(const char* program, const char* name, const char* text, long most) {
  errno = 0;
  const long long value = is_integer(text) && text[0] != '-' ? std::strtoll(text, nullptr, 10) : 0;
  if (errno == ERANGE || value < 1 || value > most)
    reject(program, std::string(name) + ": not an integer from 1 to " + std::to_string(most) + ": " + quoted(text));
  return static_cast<long>(value);
}

// The six numbers of a call, from argv[0] to argv[5].
struct call {
  int32_t max_shell;
  double reals[5];
};

inline call call_of(const char* program, char** argv) {
  static const char* const names[5] = {"SCALE_X", "SCALE_Y", "SCALE_Z", "RADIUS", "RADIUS_SCALE"};
  call c{max_shell(program, argv[0]), {}};
  for (int i = 0; i < 5; ++i) c.reals[i] = real(program, names[i], argv[i + 1]);
  return c;
}

// --help of a Google Benchmark program: its own usage first, then Google
// Benchmark's flags (benchmark::Initialize prints them and exits 0).  With
// -h or --help alone, prints `usage` and leaves --help for
// benchmark::Initialize.
inline void print_usage_before_benchmark_flags(int argc, char** argv, const char* usage) {
  if (!asks_for_help(argc, argv)) return;
  std::fputs(usage, stdout);
  std::fputs("\nGoogle Benchmark's flags:\n\n", stdout);
  std::fflush(stdout);
  static char help[] = "--help";
  argv[1] = help;
}

}  // namespace bench_usage

#endif
