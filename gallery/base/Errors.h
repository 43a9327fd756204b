// Failures a gallery run does not handle itself; what() is the message without a final ".".
#pragma once

#include <exception>
#include <string>

class EGalleryError : public std::exception {
public:
    explicit EGalleryError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Reading or writing a file, or changing folder, failed; Number is the file layer's code, Cause
// the system's errno value behind it (0 when no system call failed).
class EInOutError : public EGalleryError {
public:
    // The file layer's number with its text, "I/O error N" for numbers it has no text for.
    explicit EInOutError(int number);
    // The file layer's number for an errno value; other values keep their own number.
    static EInOutError FromErrno(int err);
    int Number() const { return number_; }
    int Cause() const { return cause_; }

protected:
    EInOutError(int number, std::string text, int cause)
        : EGalleryError(std::move(text)), number_(number), cause_(cause) {}

private:
    int number_;
    int cause_ = 0;
};

// A page or a web copy that could not be created, or that could not take its name once
// complete: "Ошибка создания файла! <name>", with the number for err. However deep it arises,
// the run ends in this text as a notice, not in the general error report; the files finished
// before it keep their names. err is 0 where the cause was told already.
class EFileNotCreated : public EInOutError {
public:
    EFileNotCreated(int err, const std::string& name);
};

// The style sheet could not be opened for reading.
class EFOpenError : public EGalleryError {
public:
    EFOpenError(const std::string& absolutePath, int err);
    // For a file the system opens but that is no style sheet: reason says why.
    EFOpenError(const std::string& absolutePath, const std::string& reason);
    // A style sheet the run will not copy, told wholly in the run's own words.
    static EFOpenError Refused(std::string message) { return EFOpenError(std::move(message)); }

private:
    explicit EFOpenError(std::string message) : EGalleryError(std::move(message)) {}
};

// The style sheet's copy could not be created.
class EFCreateError : public EGalleryError {
public:
    EFCreateError(const std::string& absolutePath, int err);
};

// Thrown by a host's PumpMessages when the user ends the program during a run. The run
// discards the page it was writing and lets this through; nobody reports it.
class ERunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "The gallery run was stopped"; }
};
