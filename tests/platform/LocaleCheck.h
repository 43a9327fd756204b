// Tests that run under a language of their ctest entry (LC_ALL) need the C library to have it:
// a missing locale leaves it at "C", and the test would check the wrong language.
#pragma once

#include <QByteArray>
#include <QTest>

#include <clocale>

// Skips the test function when the locale that LC_ALL asks for is missing; in CI, where the
// install script generates it, fails instead.
#define REQUIRE_LOCALE_OF_LC_ALL(category)                                                         \
    do {                                                                                           \
        const QByteArray wanted = qgetenv("LC_ALL");                                               \
        const QByteArray effective = std::setlocale(category, nullptr);                            \
        if (!wanted.isEmpty() && effective != wanted) {                                            \
            const QByteArray why = "locale " + wanted + " is not installed (C library uses " +     \
                                   effective + "); tools/install-deps.sh generates it";            \
            if (qgetenv("CI") == "true")                                                           \
                QFAIL(why.constData());                                                            \
            QSKIP(why.constData());                                                                \
        }                                                                                          \
    } while (false)
