// The application object with the general error report: a failure that escapes an event
// handler is shown in a modal box over the active window, and the program goes on.
#pragma once

#include <QApplication>

class ErrorReportingApplication : public QApplication {
    Q_OBJECT
public:
    ErrorReportingApplication(int& argc, char** argv);

    // Delivers the event; a std::exception (or anything else) thrown by its handler is shown
    // by ShowErrorReport with the application's name as caption, and the event counts as
    // not handled.
    bool notify(QObject* receiver, QEvent* event) override;
};
