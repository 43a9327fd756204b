// The report is shown from inside notify, so its modal loop runs nested in the failed
// delivery; the failing handler has already been left by then.
#include "platform/ErrorReportingApplication.h"

#include "platform/MessageBoxes.h"

#include <exception>

ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool ErrorReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportFailure(activeWindow());
    }
    return false;
}

void ReportFailure(QWidget* parent) {
    try {
        throw;
    } catch (const std::exception& failure) {
        ShowErrorReport(parent, QString::fromUtf8(failure.what()));
    } catch (...) {
        ShowErrorReport(parent, QStringLiteral("An unknown error occurred"));
    }
}
