#pragma once

// A window whose port is the slave end of a pty, with the device at the master end, and small
// helpers to fill command rows and read back the Send rows of the message log. Shared by the
// sending and loop tests.
//
// Waits here end on what the program did, never on a time it was given: a loaded machine runs
// the program late, not wrong. Deadlines are generous and only end a wait for something that
// will not come; a check that nothing more comes is made once the program is idle, so slowness
// can only delay what should not come, never bring it.

#include "app/dialog.h"
#include "commandrow/commandrow.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "serial/seriallink.h"
#include "support/commandcells.h"
#include "support/ptydevice.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

/// The machine's monotonic clock in ns: the clock of the program's own stamps (the steady clock)
/// and of Qt's timers.
inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/// One frame as the device saw it, with the time it was read: ms since the fixture's clock
/// started, and on the monotonic clock. Both are read before the bytes, so neither is earlier
/// than the moment the program wrote them.
struct WireFrame
{
    qint64 atMs = 0;
    qint64 atNs = 0;
    QByteArray bytes;
};

class SendFixture
{
public:
    SendFixture()
    {
        auto window = makeTestWindow();
        watch_ = &window->notices();
        w = std::move(window);
        clock.start();
        if (pty.isOpen()) {
            notifier_ = std::make_unique<QSocketNotifier>(pty.masterFd(), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                             [this] { readDevice(); });
        }
        QObject::connect(&link(), &serial::SerialLink::rowsSent, w.get(), [this] {
            if (!onSendRow_)
                return;
            // Posted: the action runs from the event loop, after the link and the engine have
            // taken the report (the pause after the write has begun).
            QMetaObject::invokeMethod(w.get(), std::exchange(onSendRow_, nullptr),
                                      Qt::QueuedConnection);
        });
    }

    serial::SerialLink &link() const { return w->part<serial::SerialLink>(); }
    ui::LoopRunner &loop() const { return w->part<ui::LoopRunner>(); }

    /// Opens the pty's slave end through the window's own open button.
    bool openPort()
    {
        if (!pty.isOpen())
            return false;
        QComboBox *box = w->ui->comboBox_Comm;
        box->addItem(pty.slavePath());
        box->setCurrentIndex(box->count() - 1);
        w->ui->pushButton_OpenCom->click();
        return w->part<ui::PortPanel>().isOpen();
    }

    QTableWidget *table() const { return w->ui->tableWidget_Register; }

    void setText(int row, int column, const QString &text)
    {
        QTableWidgetItem *item = table()->item(row, column);
        if (!item)
            table()->setItem(row, column, item = new QTableWidgetItem);
        item->setText(text);
    }

    /// Writes a command row: Order, Addr, Data, and its Select box.
    void setRow(int row, const QString &order, const QString &addr, const QString &data,
                bool checked)
    {
        while (table()->rowCount() <= row)
            w->part<ui::CommandTable>().insertEmptyRow(table()->rowCount());
        setText(row, commandrow::OrderColumn, order);
        setText(row, commandrow::AddrColumn, addr);
        setText(row, commandrow::DataColumn, data);
        setChecked(row, checked);
    }

    /// Fills `rows` checked rows, row r with one Order of `payload` bytes of value r + `first`,
    /// and returns the run that Send All writes for them with the CRC off.
    QByteArray setLongRows(int rows, int payload, int first = 0)
    {
        w->ui->checkBox_CRC_EN->setChecked(false);
        QByteArray run;
        for (int row = 0; row < rows; ++row) {
            const QByteArray bytes(payload, char(row + first));
            setRow(row, QString::fromLatin1(bytes.toHex()), "", "", true);
            run += QByteArray::fromHex("5AA5") + char(payload % 256) + bytes;
        }
        return run;
    }

    void setChecked(int row, bool checked)
    {
        if (w->part<ui::CommandTable>().isChecked(row) != checked)
            QVERIFY2(clickSelectBox(table(), row), "the command row has no Select box");
        QCOMPARE(w->part<ui::CommandTable>().isChecked(row), checked);
    }

    /// Clicks the Send button of `row` with the mouse.
    void clickSend(int row)
    {
        QVERIFY2(clickSendButton(table(), row), "the row has no Send button");
    }

    /// The frames logged as Send rows, in order, as compact upper-case hex.
    QStringList sentRows() const
    {
        QStringList rows;
        for (int row = 0; row < w->part<ui::MessageLogView>().loggedRows(); ++row) {
            const QStringList cells = loggedCells(*w, row);
            if (cells.first() != QLatin1String("Send"))
                continue;
            rows << cells.mid(1).join(QString()).remove(QLatin1Char(' ')).toUpper();
        }
        return rows;
    }

    /// The bytes the program wrote since the last call, once at least `minBytes` arrived or
    /// `timeoutMs` passed (a deadline for bytes that do not come, not a time they are given).
    QByteArray wire(int minBytes, int timeoutMs = 10000)
    {
        QElapsedTimer span;
        span.start();
        while (received_.size() - consumed_ < minBytes && span.elapsed() < timeoutMs)
            QTest::qWait(5);
        QByteArray out = received_.mid(consumed_);
        consumed_ = received_.size();
        return out;
    }

    /// Lets the program run for `ms` and returns the frames that arrived since the last call.
    QVector<WireFrame> frames(int ms)
    {
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < ms)
            QTest::qWait(5);
        return takeFrames();
    }

    /// The frames that arrived since the last call, once there are at least `count` of them
    /// or `timeoutMs` passed.
    QVector<WireFrame> framesUntil(int count, int timeoutMs = 10000)
    {
        QElapsedTimer span;
        span.start();
        while (frames_.size() < count && span.elapsed() < timeoutMs)
            QTest::qWait(5);
        return takeFrames();
    }

    /// Runs `action` once the link has reported the next Send row's bytes gone: from the event
    /// loop, right after the engine took the report. The action is posted, and the event loop
    /// handles posted events before it looks at timers and descriptors again, so inside a loop
    /// pass it comes in the pause after the write, however late the machine runs the program.
    void afterNextSendRow(const std::function<void()> &action) { onSendRow_ = action; }

    /// Waits until the program is idle: no loop runs, every byte handed to the port has left and
    /// been logged, and the device has read it (or the port is closed). False when that does
    /// not come within `timeoutMs`.
    bool settle(int timeoutMs = 10000)
    {
        const auto idle = [this] {
            const serial::SerialLink &port = link();
            if (loop().isRunning())
                return false;
            if (!port.isOpen())
                return true;
            return port.bytesWaiting() == 0 && port.rowsReportedUpTo(port.bytesHanded()) &&
                   received_.size() >= port.bytesHanded();
        };
        QElapsedTimer span;
        span.start();
        while (!idle() && span.elapsed() < timeoutMs)
            QTest::qWait(5);
        return idle();
    }

    /// Stops reading the device end (the line fills up), or reads again.
    void holdDevice(bool hold)
    {
        notifier_->setEnabled(!hold);
        if (!hold)
            readDevice();
    }

    /// Closes the device end: the program's port sees a hang-up.
    void closeDevice()
    {
        notifier_.reset();
        pty.closeMaster();
    }

    PtyDevice pty;
    DeviceWatch *watch_ = nullptr;
    std::unique_ptr<TestDialog> w;
    QElapsedTimer clock;

private:
    /// Reads the device end whenever bytes arrive. The notifier fires inside any event loop,
    /// also the pauses of a loop pass, so each frame is stamped when it arrives.
    void readDevice()
    {
        const qint64 now = clock.elapsed();
        const qint64 nowNs = monotonicNs();
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(pty.masterFd(), chunk, sizeof chunk)) > 0) {
            received_.append(chunk, int(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (pending_.isEmpty()) {
                    pendingAt_ = now;
                    pendingAtNs_ = nowNs;
                }
                pending_.append(chunk[i]);
                if (pending_.size() >= 3 && pending_.size() == quint8(pending_.at(2)) + 3) {
                    frames_.append({pendingAt_, pendingAtNs_, pending_});
                    pending_.clear();
                }
            }
        }
    }

    QVector<WireFrame> takeFrames()
    {
        consumed_ = received_.size();
        QVector<WireFrame> out;
        out.swap(frames_);
        return out;
    }

    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onSendRow_;
    QByteArray received_;
    int consumed_ = 0;
    QVector<WireFrame> frames_;
    QByteArray pending_;
    qint64 pendingAt_ = 0;
    qint64 pendingAtNs_ = 0;
};

inline QByteArray bytesOf(const char *compactHex)
{
    return QByteArray::fromHex(compactHex);
}
