// A real browser driven over its own remote protocol: Chromium through the DevTools protocol,
// Firefox through WebDriver BiDi. Both speak JSON over a WebSocket, so one small client serves.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <stdexcept>

// The client side of RFC 6455 for text messages, blocking, enough for one local browser.
class WebSocket {
public:
    // Opens a TCP connection to the local port and performs the HTTP upgrade handshake; it must
    // succeed before Send or Receive are used, and any bytes that arrive after the handshake's
    // headers stay in buffer_ as the start of the first frame.
    void Connect(quint16 port, const QByteArray& path, QDeadlineTimer deadline) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket_.waitForConnected(Remaining(deadline)))
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        // Sixteen random bytes, which base64 turns into the 24-character key the handshake
        // requires.
        QByteArray nonce(16, '\0');
        for (char& byte : nonce)
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        const QByteArray key = nonce.toBase64();
        socket_.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                      "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        // The headers may arrive over several reads; ReadMore throws once the deadline passes, so
        // a silent server cannot block this loop forever.
        while (!buffer_.contains("\r\n\r\n"))
            ReadMore(deadline);
        // The 4 counts the blank line itself: if "\r\n\r\n" starts at 120, the answer is bytes 0
        // to 123 and any frame bytes from 124 on are kept.
        const int end = buffer_.indexOf("\r\n\r\n") + 4;
        const QByteArray answer = buffer_.left(end);
        buffer_.remove(0, end);
        // The server must answer with base64(SHA-1(key + the RFC 6455 GUID)), which shows that it
        // read this request's key.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        // The accept value is looked for anywhere in the answer, not in its header alone.
        if (!answer.startsWith("HTTP/1.1 101") || !answer.contains(accept))
            throw std::runtime_error("no WebSocket upgrade: " + answer.toStdString());
    }

    // Sends the text as a single final, masked frame, since a client's frames must be masked. The
    // length takes 7 bits below 126, two bytes after the marker 126 below 65536, and eight bytes
    // after 127 above that: for example, 300 bytes give 0xFE, 0x01, 0x2C.
    void Send(const QByteArray& text) {
        QByteArray frame;
        // FIN bit set, opcode 1 for text.
        frame.append(char(0x81)); // final fragment, text
        const qsizetype size = text.size();
        if (size < 126) {
            // 0x80 is the mask bit; size fits in the low 7 bits here.
            frame.append(char(0x80 | size));
        } else if (size < 65536) {
            frame.append(char(0x80 | 126));
            frame.append(char(size >> 8)).append(char(size & 0xFF));
        } else {
            frame.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((quint64(size) >> shift) & 0xFF));
        }
        // A fresh random key for each frame, written big-endian; payload byte i is XORed with key
        // byte i % 4.
        const quint32 mask = QRandomGenerator::global()->generate();
        const char maskBytes[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
        frame.append(maskBytes, 4);
        for (qsizetype i = 0; i < size; ++i)
            frame.append(char(text[i] ^ maskBytes[i % 4]));
        socket_.write(frame);
        // Pushes the frame out now rather than when control next returns to an event loop.
        socket_.flush();
    }

    // The next whole text message; answers pings on the way.
    QByteArray Receive(QDeadlineTimer deadline) {
        // Consumes frames from buffer_ one at a time. Text and continuation payloads are appended
        // until a frame with FIN set arrives. A frame with any other opcode adds nothing, but if
        // it is final it still ends the message.
        QByteArray message;
        for (;;) {
            while (buffer_.size() < 2)
                ReadMore(deadline);
            const auto first = static_cast<unsigned char>(buffer_[0]);
            const auto second = static_cast<unsigned char>(buffer_[1]);
            // The low 7 bits give the length outright, or 126 or 127 to say that a 2-byte or an
            // 8-byte length follows.
            quint64 size = second & 0x7F;
            qsizetype header = 2;
            if (size == 126)
                header = 4;
            else if (size == 127)
                header = 10;
            // Frames from the server may carry a mask key; it sits right after the length.
            const qsizetype maskSize = (second & 0x80) ? 4 : 0;
            while (buffer_.size() < header + maskSize)
                ReadMore(deadline);
            // The extended length is read big-endian: bytes 0x01 0x2C give 300.
            if (header > 2) {
                size = 0;
                for (qsizetype i = 2; i < header; ++i)
                    size = size << 8 | static_cast<unsigned char>(buffer_[i]);
            }
            // Waits until the whole payload is buffered before taking it.
            while (quint64(buffer_.size()) < quint64(header + maskSize) + size)
                ReadMore(deadline);
            QByteArray payload = buffer_.mid(header + maskSize, qsizetype(size));
            // The mask key begins at offset header, just before the payload.
            for (qsizetype i = 0; maskSize && i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ buffer_[header + i % 4]);
            // Drops exactly this frame, so the bytes of the next frame stay at the front of
            // buffer_.
            buffer_.remove(0, header + maskSize + qsizetype(size));
            const int opcode = first & 0x0F;
            if (opcode == 0x8)
                throw std::runtime_error("the browser closed the connection");
            // The pong goes out with FIN and opcode 0xA set and the mask bit on. The loop then
            // continues, so a ping never ends the wait for a message.
            if (opcode == 0x9) { // ping: a pong carries its payload back
                QByteArray pong;
                pong.append(char(0x8A)).append(char(0x80 | payload.size())).append(4, '\0');
                socket_.write(pong + payload);
                continue;
            }
            if (opcode == 0x1 || opcode == 0x0)
                message += payload;
            // FIN bit: the last fragment of the message.
            if (first & 0x80)
                return message;
        }
    }

private:
    // The milliseconds left, never below 1, as the int that QAbstractSocket's wait calls take.
    static int Remaining(QDeadlineTimer deadline) {
        return int(qMax<qint64>(1, deadline.remainingTime()));
    }
    // Takes bytes already waiting without blocking; otherwise it blocks until data arrives. It
    // throws on failure and tells a timeout from a broken connection by the deadline.
    void ReadMore(QDeadlineTimer deadline) {
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(Remaining(deadline)))
            throw std::runtime_error(deadline.hasExpired() ? "the browser did not answer in time"
                                                           : "the browser's connection broke");
        buffer_ += socket_.readAll();
    }

    // Blocking use only: waitFor* calls, no signals.
    QTcpSocket socket_;
    // Bytes read but not yet consumed: what follows the handshake, and partial or further frames.
    QByteArray buffer_;
};

// What a test does with a browser: size its window, open a page, run a script that gives a
// string back. One browser process for all of it.
class RemoteBrowser {
public:
    // Virtual because the browsers are held and deleted through RemoteBrowser pointers. The
    // process gets a terminate request, then a kill if it is still running after 5 s.
    virtual ~RemoteBrowser() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    // Waits until the browser is up and takes hold of one page.
    virtual void Connect() = 0;
    // A phone is emulated where the browser can (viewport line honoured, page scale); else the
    // window only gets the phone's size.
    virtual void SetWindow(int width, int height, bool phone) = 0;
    // Returns once the page has loaded, or throws.
    virtual void Open(const QString& url) = 0;
    virtual QString Evaluate(const QString& expression) = 0; // the expression gives a string
    // Empty unless a subclass overrides it; both browsers here do.
    virtual QByteArray Screenshot() { return {}; }           // PNG of the window
    // readAll drains stderr, so each call reports only what was written since the last one, capped
    // to the last 2000 bytes.
    QByteArray Errors() { return process_.readAllStandardError().right(2000); }

protected:
    // Starts the browser; Connect() waits for it, so that both browsers and the test's own
    // preparations start up side by side.
    void Launch(const QString& program, const QStringList& arguments, const QString& portFile,
                const QString& home) {
        // HOME and the XDG folders point at the profile, so the browser keeps its configuration
        // and cache inside it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home);
        environment.insert("XDG_CACHE_HOME", home);
        process_.setProcessEnvironment(environment);
        // Stdout is discarded; stderr stays readable for Errors().
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, arguments);
        if (!process_.waitForStarted())
            throw std::runtime_error("cannot start " + program.toStdString());
        // Kept for the messages and the wait in WaitForPortFile.
        program_ = program;
        portFile_ = portFile;
    }

    // The text of the file in which the browser names its port, once it is there.
    QByteArray WaitForPortFile() {
        // Polls every 20 ms for up to 60 s, and stops early with stderr's tail if the browser has
        // exited.
        const QDeadlineTimer deadline(60000);
        QFile file(portFile_);
        while (!file.exists() || file.size() == 0) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                throw std::runtime_error(program_.toStdString() +
                                         " did not open its port: " + Errors().toStdString());
            QThread::msleep(20);
        }
        QThread::msleep(20); // written in one piece, but let it be closed
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + portFile_.toStdString());
        return file.readAll();
    }

    // Sends a command and waits for its answer; events that arrive meanwhile are kept.
    QJsonObject Call(const QString& method, const QJsonObject& params,
                     const QString& sessionId = {}, int timeoutMs = 60000) {
        // Ids start at 1 and grow with each call. An answer bearing another id is skipped, and a
        // message without an id is an event that gets queued.
        const int id = ++lastId_;
        QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
        if (!sessionId.isEmpty())
            command["sessionId"] = sessionId;
        socket_.Send(QJsonDocument(command).toJson(QJsonDocument::Compact));
        // The timeout counts from after the command was sent.
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const QJsonObject message = QJsonDocument::fromJson(socket_.Receive(deadline)).object();
            if (!message.contains("id")) {
                events_ << message;
                continue;
            }
            if (message["id"].toInt() != id)
                continue;
            // The whole message is put in the exception's text so the browser's error details show
            // in the failure.
            if (message.contains("error"))
                throw std::runtime_error(method.toStdString() + " failed: " +
                                         QJsonDocument(message).toJson().toStdString());
            return message["result"].toObject();
        }
    }

    // Searches the queue first and takes the earliest matching event. Otherwise every newly read
    // message is queued, answers included, and the whole queue is searched again. It throws
    // through Receive once timeoutMs passes.
    QJsonObject WaitForEvent(const QString& method, int timeoutMs = 60000) {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (qsizetype i = 0; i < events_.size(); ++i)
                if (events_[i]["method"].toString() == method)
                    return events_.takeAt(i);
            events_ << QJsonDocument::fromJson(socket_.Receive(deadline)).object();
        }
    }

    QProcess process_;
    QString program_;
    QString portFile_;
    WebSocket socket_;
    // Events read while waiting for answers, in arrival order, until WaitForEvent takes them or
    // Open clears them.
    QList<QJsonObject> events_;

private:
    // Last command id sent; Call increments it.
    int lastId_ = 0;
};

// Chromium headless, one page, through the DevTools protocol.
class Chromium : public RemoteBrowser {
public:
    // With port 0 the browser picks a free port and writes it, and the socket's path on the next
    // line, into DevToolsActivePort in the profile.
    Chromium(const QString& program, const QString& profile, const QStringList& flags) {
        Launch(program,
               QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                           "--user-data-dir=" + profile, "--remote-debugging-port=0"} +
                   flags + QStringList{"about:blank"},
               profile + "/DevToolsActivePort", profile);
    }

    void Connect() override {
        // The file's first line is the port, the second the WebSocket path.
        const QList<QByteArray> lines = WaitForPortFile().split('\n');
        socket_.Connect(quint16(lines.value(0).toUInt()), lines.value(1), QDeadlineTimer(30000));
        // A new page target is attached with flatten, so its commands travel over this same socket
        // tagged with session_. Page.enable makes Chromium send the page's load events.
        const QString target =
            Call("Target.createTarget", {{"url", "about:blank"}})["targetId"].toString();
        session_ =
            Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"]
                .toString();
        Call("Page.enable", {}, session_);
    }

    // A scale factor of 1 makes screenshot pixels equal CSS pixels. The mobile flag makes the
    // page's viewport line count, and touch emulation goes with it.
    void SetWindow(int width, int height, bool phone) override {
        Call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", phone}},
             session_);
        Call("Emulation.setTouchEmulationEnabled", {{"enabled", phone}}, session_);
    }

    void Open(const QString& url) override {
        // Queued events are dropped, so that a load event from an earlier page cannot end this
        // wait.
        events_.clear();
        const QJsonObject result = Call("Page.navigate", {{"url", url}}, session_);
        // A navigation that fails still answers the call, with errorText instead of an error.
        if (result.contains("errorText"))
            throw std::runtime_error("cannot open " + url.toStdString() + ": " +
                                     result["errorText"].toString().toStdString());
        WaitForEvent("Page.loadEventFired");
    }

    // returnByValue brings the value back as JSON, and awaitPromise waits for a returned promise
    // to settle. A value that is not a string reads as empty.
    QString Evaluate(const QString& expression) override {
        const QJsonObject result =
            Call("Runtime.evaluate",
                 {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                 session_);
        if (result.contains("exceptionDetails"))
            throw std::runtime_error(
                "script failed: " +
                QJsonDocument(result["exceptionDetails"].toObject()).toJson().toStdString());
        return result["result"].toObject()["value"].toString();
    }

    // A key pressed and let go, as the keyboard sends it.
    void PressKey(const QString& key, int virtualKey) {
        // A rawKeyDown followed by a keyUp, with the same text used as both key and code.
        for (const char* type : {"rawKeyDown", "keyUp"})
            Call("Input.dispatchKeyEvent",
                 {{"type", type},
                  {"key", key},
                  {"code", key},
                  {"windowsVirtualKeyCode", virtualKey}},
                 session_);
    }

    // One finger drawn across the page in ten steps.
    void Swipe(QPointF from, QPointF to) {
        // Each event carries one touch point. Step 5 of a swipe from (270, 422) to (120, 422) is
        // at (195, 422); touchEnd with no points lifts the finger.
        const auto point = [](QPointF at) {
            return QJsonArray{QJsonObject{{"x", at.x()}, {"y", at.y()}}};
        };
        Call("Input.dispatchTouchEvent", {{"type", "touchStart"}, {"touchPoints", point(from)}},
             session_);
        for (int step = 1; step <= 10; ++step)
            Call("Input.dispatchTouchEvent",
                 {{"type", "touchMove"}, {"touchPoints", point(from + (to - from) * step / 10.0)}},
                 session_);
        Call("Input.dispatchTouchEvent", {{"type", "touchEnd"}, {"touchPoints", QJsonArray{}}},
             session_);
    }

    // The PNG arrives as base64 in data.
    QByteArray Screenshot() override {
        return QByteArray::fromBase64(
            Call("Page.captureScreenshot", {{"format", "png"}}, session_)["data"]
                .toString()
                .toLatin1());
    }

    // The open page's accessibility tree as a screen reader gets it: every node, with its
    // role and its name.
    QJsonArray AccessibleNodes() {
        // The accessibility domain must be enabled before the full tree can be asked for.
        Call("Accessibility.enable", {}, session_);
        return Call("Accessibility.getFullAXTree", {}, session_)["nodes"].toArray();
    }

private:
    QString session_;
};

// Firefox headless through WebDriver BiDi, which it speaks natively.
class Firefox : public RemoteBrowser {
public:
    // user.js is written before launch so that the preferences are read at startup. With port 0,
    // Firefox writes its chosen port into WebDriverBiDiServer.json in the profile.
    Firefox(const QString& program, const QString& profile, const QByteArray& preferences) {
        QDir().mkpath(profile);
        QFile prefs(profile + "/user.js");
        if (!prefs.open(QIODevice::WriteOnly) || prefs.write(preferences) != preferences.size())
            throw std::runtime_error("cannot write Firefox's preferences");
        prefs.close();
        Launch(program,
               {"--headless", "--no-remote", "--profile", profile, "--remote-debugging-port", "0",
                "about:blank"},
               profile + "/WebDriverBiDiServer.json", profile);
    }

    void Connect() override {
        // The server file is JSON; its ws_port gives the port, and the path is /session.
        const QJsonObject server = QJsonDocument::fromJson(WaitForPortFile()).object();
        socket_.Connect(quint16(server["ws_port"].toInt()), "/session", QDeadlineTimer(30000));
        // A session has to exist before any other command; the empty capabilities ask for nothing
        // beyond the defaults.
        Call("session.new", {{"capabilities", QJsonObject{}}});

        // Uses the first top-level browsing context, the window opened on about:blank.
        context_ = Call("browsingContext.getTree", {})["contexts"]
                       .toArray()
                       .first()
                       .toObject()["context"]
                       .toString();
    }

    // The phone flag is not used here; only the viewport's size is set.
    void SetWindow(int width, int height, bool) override {
        Call("browsingContext.setViewport",
             {{"context", context_},
              {"viewport", QJsonObject{{"width", width}, {"height", height}}}});
    }

    // wait "complete" makes the answer come only after the page has loaded, so no event needs to
    // be awaited.
    void Open(const QString& url) override {
        Call("browsingContext.navigate",
             {{"context", context_}, {"url", url}, {"wait", "complete"}});
    }

    // resultOwnership "none" keeps no handle to the result in the browser. The result's type is
    // "success" or else reports an exception.
    QString Evaluate(const QString& expression) override {
        const QJsonObject result =
            Call("script.evaluate", {{"expression", expression},
                                     {"target", QJsonObject{{"context", context_}}},
                                     {"awaitPromise", true},
                                     {"resultOwnership", "none"}});
        if (result["type"].toString() != "success")
            throw std::runtime_error("script failed: " +
                                     QJsonDocument(result).toJson().toStdString());
        return result["result"].toObject()["value"].toString();
    }

    // The PNG arrives as base64 in data, as in Chromium.
    QByteArray Screenshot() override {
        return QByteArray::fromBase64(
            Call("browsingContext.captureScreenshot", {{"context", context_}})["data"]
                .toString()
                .toLatin1());
    }

private:
    // The browsing context id that every command here is sent to.
    QString context_;
};
