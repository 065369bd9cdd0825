#pragma once
// Small helpers of the viewer: file names, shortened labels, grouped numbers
// and a few numeric routines kept for the library's users. Texts are UTF-8;
// lengths count characters, so a cut never splits one.

#include <cstdint>
#include <string>

// What follows the last '/'; the whole text when there is none.
std::string FileNameFromPath(const std::string& path);
// The text when it has at most n characters, else its first n - 3
// characters and "...".
std::string ShortenText(const std::string& text, int n);
// "%d" regrouped in threes from the left with ','; a minus sign stays in
// front of the grouped digits.
std::string FormatThousands(std::int32_t value);
// A profile header's date and time (year, month, day, hours, minutes,
// seconds as stored) in the C library's fixed English form without its
// closing line break: "Wed Mar  3 14:05:09 2004". Fields out of range are
// carried over as the C library normalises them, in UTC.
std::string FormatFixedDate(const std::uint16_t dateTime[6]);

// True for a display of 8 bits per pixel in one plane.
bool IsPaletteDevice(int bitsPerPixel, int planes);
// values[i] = exp(-w (i - m)^2 / m^2), m = n / 2.
void MakeGaussianWindow(double* values, int n, double w);
// values[i] = c exp(b (a + i)); prints a, b and c on standard output.
void MakeExponentialCurve(double* values, int n, double a, double b, double c);
// result (n values) = each positive value spread by the kernel (k values)
// centred on it; spread beyond either end is dropped.
void ConvolveWithKernel(const double* values, double* result, const double* kernel, int n, int k);
