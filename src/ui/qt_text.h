#pragma once
// The core's texts on the Qt side.
#include <string>

#include <QString>

// The core's texts are 8-bit C strings, as the settings files and the log hold them: a NUL ends
// the text, as it ended the text the original windows showed, so a stray NUL read from a file
// cannot put invisible characters into a caption.
inline QString Text(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
