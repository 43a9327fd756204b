// Whether the folder the lists show holds the program's web copies, looked at off the window
// thread: the folder may lie on a volume that answers slowly, or not at all.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class QObject;

class CopiesLook {
public:
    // told(folder, holds) is called on context's thread, the window's, once for each look
    // that ends while this lives; context must outlive this.
    CopiesLook(QObject& context, std::function<void(const QByteArray&, bool)> told);
    CopiesLook(const CopiesLook&) = delete;
    CopiesLook& operator=(const CopiesLook&) = delete;
    // A look still under way is left to end on its own, and its answer is dropped.
    ~CopiesLook();

    void Look(const QByteArray& folder);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
