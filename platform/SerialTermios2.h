#pragma once
// The kernel's termios2 interface, kept apart because its header clashes
// with <termios.h>: arbitrary rates (BOTHER) and reading a line's settings,
// also through the master side of a pseudo-terminal (the slave's settings).

struct SerialLineSettings
{
    unsigned outputSpeed = 0;
    unsigned inputSpeed = 0;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    bool customRate = false; // set through BOTHER
};

// Sets both speeds of the open line to baud through BOTHER, keeping the
// other settings. False with errno in *error.
bool SetCustomSerialRate(int fd, unsigned baud, int* error);
// Reads the line's settings (TCGETS2). False with errno in *error.
bool ReadSerialLineSettings(int fd, SerialLineSettings* settings, int* error);
