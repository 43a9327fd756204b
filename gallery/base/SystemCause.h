// The cause of a failed system call, in the user's words: one table for the engine and the
// platform, Russian whatever the user's locale (strerror follows the locale).
#pragma once

#include <string>

// A short phrase without a final full stop that begins in lower case, to follow a colon:
// "нет прав доступа"; "системная ошибка <n>" for a value no file or folder gives.
std::string CauseWords(int err);

// The same phrase with its first letter in upper case, to follow a full stop or stand alone:
// "Нет прав доступа".
std::string CauseSentence(int err);
