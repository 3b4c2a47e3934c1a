#pragma once

#include <QByteArray>
#include <QString>

// Byte strings spelled out in hexadecimal: Hex("43 44 00").
QByteArray Hex(const char* text);

// Writes an 8-bit unsigned mono 44100 Hz WAV file with exactly these samples and a canonical 44-byte header.
bool WriteWav(const QString& path, const QByteArray& samples);
