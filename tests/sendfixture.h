#pragma once

// A window whose port is the slave end of a pty, with the device at the master end, and small
// helpers to fill command rows and read back the Send rows of the message log. Shared by the
// sending and loop tests.

#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/ptydevice.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <memory>

/// A port list with no ports: the tests open the pty by name.
class NoPortList : public PortList
{
public:
    int scan() override { return 0; }
    bool readable() const override { return true; }
    std::optional<QString> name(int) const override { return std::nullopt; }
};

/// One frame as the device saw it, with the time it arrived (ms since the fixture's clock
/// started).
struct WireFrame
{
    qint64 atMs = 0;
    QByteArray bytes;
};

class SendFixture
{
public:
    SendFixture()
    {
        auto watch = std::make_unique<DeviceWatch>();
        watch_ = watch.get();
        w = std::make_unique<Dialog>(std::make_unique<NoPortList>(), std::move(watch));
        clock.start();
    }

    /// Opens the pty's slave end through the window's own open button.
    bool openPort()
    {
        if (!pty.isOpen())
            return false;
        QComboBox *box = w->ui->comboBox_Comm;
        box->addItem(pty.slavePath());
        box->setCurrentIndex(box->count() - 1);
        w->ui->pushButton_OpenCom->click();
        return w->serialPort->isOpen();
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
        setText(row, 2, order);
        setText(row, 3, addr);
        setText(row, 4, data);
        setChecked(row, checked);
    }

    void setChecked(int row, bool checked)
    {
        QWidget *cell = table()->cellWidget(row, 1);
        QCheckBox *box = cell ? cell->findChild<QCheckBox *>() : nullptr;
        QVERIFY2(box, "the command row has no Select box");
        box->setChecked(checked);
    }

    QPushButton *sendButton(int row) const
    {
        QWidget *cell = table()->cellWidget(row, 6);
        auto *button = qobject_cast<QPushButton *>(cell);
        return button ? button : (cell ? cell->findChild<QPushButton *>() : nullptr);
    }

    /// The frames logged as Send rows, in order, as compact upper-case hex.
    QStringList sentRows() const
    {
        QStringList rows;
        const QTableWidget *log = w->ui->tableWidget_Message;
        for (int row = 0; row < w->nextMessageRow && row < log->rowCount(); ++row) {
            const QTableWidgetItem *type = log->item(row, 0);
            if (!type || type->text() != QLatin1String("Send"))
                continue;
            QString hex;
            for (int column = 1; column <= 5; ++column) {
                if (const QTableWidgetItem *cell = log->item(row, column))
                    hex += cell->text();
            }
            rows << hex.remove(QLatin1Char(' ')).toUpper();
        }
        return rows;
    }

    /// Reads what the program wrote until `minBytes` arrived or `timeoutMs` passed.
    QByteArray wire(int minBytes, int timeoutMs = 3000) { return pty.read(minBytes, timeoutMs); }

    /// Reads for `ms` and cuts the stream into frames (start bytes, length byte, the rest),
    /// each stamped with the time its first chunk arrived.
    QVector<WireFrame> frames(int ms)
    {
        QVector<WireFrame> out;
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < ms) {
            const QByteArray chunk = pty.read(1, int(qMax<qint64>(1, ms - span.elapsed())));
            if (chunk.isEmpty())
                continue;
            const qint64 now = clock.elapsed();
            for (const char b : chunk) {
                if (pending_.isEmpty())
                    pendingAt_ = now;
                pending_.append(b);
                if (pending_.size() >= 3 && pending_.size() == quint8(pending_.at(2)) + 3) {
                    out.append({pendingAt_, pending_});
                    pending_.clear();
                }
            }
        }
        return out;
    }

    PtyDevice pty;
    DeviceWatch *watch_ = nullptr;
    std::unique_ptr<Dialog> w;
    QElapsedTimer clock;

private:
    QByteArray pending_;
    qint64 pendingAt_ = 0;
};

inline QByteArray bytesOf(const char *compactHex)
{
    return QByteArray::fromHex(compactHex);
}
