// The application object with the general error report: a failure that escapes an event
// handler is shown in a modal box over the active window, and the program goes on.
#pragma once

#include <QApplication>

class QWidget;

class ErrorReportingApplication : public QApplication {
    Q_OBJECT
public:
    ErrorReportingApplication(int& argc, char** argv);

    // Delivers the event; a std::exception (or anything else) thrown by its handler is shown
    // by ReportFailure, and the event counts as not handled. Only the last net: handlers that
    // start work catch their own failures, since Qt does not promise to survive one passing
    // through its code.
    bool notify(QObject* receiver, QEvent* event) override;
};

// The general error report for the failure being handled: the message of a std::exception,
// a general text for anything else. Call it only from inside a catch block.
void ReportFailure(QWidget* parent);
