#pragma once
// Small free helpers of the colour library: hue differences, random
// integers and record shuffles, rounding, a value printer, two-digit dates
// and blank-separated text fields.

#include <cstddef>
#include <string>

// a - b in degrees, brought into -180 .. 180.
double HueAngleDifference(double a, double b);

// low + trunc(0.999 * (high - low) * r) with r from the shared generator,
// driven by the library's own state word.
int RandomInt(int low, int high);
double RandomUniformWithState(int& state);
int RandomIntWithState(int low, int high, int& state);

// Record i moves to position perm[i] (Scramble) / record j takes the record
// at perm[j] (Unscramble), perm being the fixed patch shuffle of count
// indexes. 0, 2 out of memory, 20 bad parameter.
int ScrambleRecords(void* data, int count, std::size_t size);
int UnscrambleRecords(void* data, int count, std::size_t size);

double RoundHalfUp(double x);
void PrintValues(const double* values, int n);

// "yymmdd..." to 1900 + yy + day / days. 0, or 20 when the text does not
// start with a valid two-digit date.
int DateToFractionalYear(const char* text, double& year);

// Blank-separated fields; other white space belongs to a field.
void NextField(const char* line, std::string& field, int& pos);
const char* SkipFields(const char* line, int n);
int StringsDiffer(const char* a, const char* b);
int ContainsLetter(const char* text);

// Skip `skip` fields, then read `count` fields into values. On success the
// line keeps only the text after them and the result is 0; when a field is
// missing or does not convert, the line is emptied and the result is 21.
int ParseDoubleFields(std::string& line, int skip, int count, double* values);
int ParseIntFields(std::string& line, int skip, int count, int* values);
int ParseLongFields(std::string& line, int skip, int count, long* values);
