// Numbers and fields of the host's command lines.  The board's C library
// reads numbers into 32-bit longs: a number beyond them stands for the
// nearest one they hold.  These read exactly so, whatever the word size of
// the program, so that every command answers the same whatever machine the
// firmware is built for.
#pragma once

#include <stdint.h>

// strtol and strtoul with 32-bit results: out-of-range values saturate
// (INT32_MIN, INT32_MAX; UINT32_MAX), a '-' before an unsigned number
// negates it modulo 2^32.  base 0 takes a "0x" or "0" prefix as C does.
int32_t KM_strtol(const char* s, char** end, int base);
uint32_t KM_strtoul(const char* s, char** end, int base);
// KM_strtol in base 10.
int32_t KM_atoi(const char* s);

// The value of c as a digit of a base up to 36 ('a' and 'A' are 10, 'z' and
// 'Z' 35); 99 when c is no digit of any base.
int KM_DigitValue(char c);

// The number reader under all of these: a number at s, no white space
// skipped, at most width characters of it (0: no limit): a sign, a "0x"
// prefix in base 16 or 0 (base 0 takes a leading "0" as octal), digits.
// 0 when it has no digit; *end is where it stopped.  The magnitude stops
// growing past 2^32, which is all any caller needs to tell a number out of
// its range.
struct KM_Number {
    uint64_t magnitude;
    int negative;
};
int KM_ReadNumber(const char* s, int width, int base, const char** end, KM_Number* n);

// sscanf for the conversions the commands use: %d %i (int), %u %x %X %o
// (unsigned), %s and %c (with widths), %n, %% and '*' suppression; numbers
// are read by KM_strtol and KM_strtoul.  Returns the fields assigned, or
// -1 when the text ends before the first conversion.
int KM_sscanf(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
