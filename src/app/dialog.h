#pragma once

// The one window of Portolan. It holds the program's state and every behaviour as a member or
// slot. Members are thin glue: they gather inputs from widgets, call the plain code under
// src/codec, src/serial, src/send and src/files, and put the results back on screen.
//
// The member functions are defined in the file of their subsystem:
//   app/dialog.cpp           construction, showMessage, close confirmation
//   codec/dialog_codec.cpp   start bytes, encoding, hex text
//   serial/dialog_*.cpp      port list, open/close, receive, device changes
//   table/dialog_*.cpp       command table, row menu
//   send/dialog_*.cpp        send one, send all, loop
//   files/dialog_*.cpp       command file, message log

#include "codec/framecodec.h"
#include "send/loopschedule.h"
#include "send/sendplan.h"
#include "serial/receiveframer.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class CommandCellControls;
class DirectEditor;
class QAction;
class QCloseEvent;
class QFont;
class QKeyEvent;
class QIntValidator;
class QMenu;
class QTableWidget;
class QTableWidgetItem;
class QTableView;
class QTimer;
class Ui_Dialog;
class PortList;
class DeviceWatch;
class QMessageBox;
namespace serial {
class SerialLink;
}
namespace commandrow {
struct RowCells;
}
namespace files {
class MessageLogModel;
class MessageCapture;
} // namespace files

class Dialog : public QDialog
{
    Q_OBJECT

public:
    /// Builds the window with the system's port list and device watch.
    explicit Dialog(QWidget *parent = nullptr);
    /// Builds the window with the given port list and device watch (tests hand in fakes).
    Dialog(std::unique_ptr<PortList> portList, std::unique_ptr<DeviceWatch> deviceWatch,
           QWidget *parent = nullptr);
    ~Dialog() override;

    /// Opens within `room` (the free area of the screen, less the window's frame) where the
    /// usual size does not fit it, lowering the least size to match; the panel then scrolls
    /// when the window is too short for it. On a large enough screen nothing changes.
    void fitInto(const QSize &room);

    /// The one channel for errors and notices: a modal box titled "Message" with one OK button.
    void showMessage(const QString &text);

    /// Chooses a file name for the file dialogs: (caption, start path, filter) -> name, empty
    /// when cancelled. Defaults to the toolkit's dialogs; tests may replace them.
    using FileNameChooser =
        std::function<QString(const QString &caption, const QString &dir, const QString &filter)>;
    FileNameChooser chooseSaveFileName;
    FileNameChooser chooseOpenFileName;

    // ---- frame codec (codec/dialog_codec.cpp) ----
    quint16 readStartBytes();
    static quint8 hexPairToByte(char high, char low);
    static quint16 crc16(const unsigned char *data, int length);
    static quint16 crcOfHexText(const QString &text);
    codec::EncodeResult encodeCommand(const QString &text);
    /// Sets `out` to the frame of `text` and returns its length, or returns 0 (and leaves `out`
    /// alone) when the text gives no frame.
    int buildFrame(const QString &text, QByteArray &out);
    static QString hexBytes(const QByteArray &bytes);
    static QString hexNumber(quint32 value, int width);
    static QString stripCommandText(const QString &text);

    // ---- port discovery, open/close, receive (serial/) ----
    void refreshPortList();
    QString readSerialCommValue(int index);
    void openPort();
    void closePort();

    // ---- command table (table/) ----
    void setupCommandTable();
    void styleTable(QTableWidget *table, int columnCount, int rowCount);
    /// The message log's look: the tables' header and scroll bar, no grid, fixed 36-pixel rows,
    /// single selection of whole rows; its cells are drawn without a style sheet of their own.
    void styleMessageView(QTableView *view);
    void setCellText(QTableWidget *table, int row, int column, const QString &text, bool italic,
                     bool bold, bool editable);
    void setCellCheckBox(QTableWidget *table, int row, int column, bool checked);
    void setCellSendButton(QTableWidget *table, int row, int column);
    bool isCellChecked(QTableWidget *table, int row, int column) const;
    QString rowCommandText(int row) const;
    void insertEmptyRow(int row);
    void fillRow(const QStringList &fields, int row);
    /// Replaces every row of the command table by `rows` (each as fillRow takes it), followed by
    /// empty rows up to the fifteen a table starts with. Linear in the number of rows.
    void loadCommandRows(const QVector<QStringList> &rows);
    void setupRowMenu();
    void styleWindow();
    void setupPanelFields();
    void setupTimers();

    // ---- sending (send/) ----
    void sendCommand(const QString &text);
    /// Writes a run of frames in one write and logs each frame, whose lengths in bytes are
    /// `frameSizes` (as the encoder gave them), as one Send row.
    void sendFrames(const QByteArray &frames, const QVector<int> &frameSizes);
    void endLoop();
    /// The checked rows that a loop sends, into loopList.
    void collectLoopCommands();
    void buildGroupedLoopPlan();
    /// The number of command texts collected into `loopList` at the start.
    int loopCommandCount() const { return int(loopList.size()); }

    // ---- message log (files/) ----
    void setupMessageTable();
    int takeMessageRow();
    void addSendMessage(const QString &hexText);
    void addReceiveMessage(const QString &hexText);
    /// Logs received data that did not begin with the start bytes: Type "Receive", the whole
    /// text in Data, the other cells empty; the row is not selected.
    void addUnframedReceiveMessage(const QString &hexText);
    /// The clock of the log's time stamps, in microseconds since the epoch (tests replace it).
    std::function<qint64()> messageClock;
    /// Appends every row logged from now on to `fileName` (time stamp, then the saved-log
    /// line), written out at least every 100 ms. Returns false with a reason when the file
    /// cannot be opened.
    bool startCapture(const QString &fileName, QString *error);
    /// Appends every row logged from now on to `capture`, already open.
    void startCapture(std::unique_ptr<files::MessageCapture> capture);
    /// Loads `fileName` as the command table, as "Load Command" does with the file chosen.
    void loadCommandFile(const QString &fileName);

signals:
    // GetDataChange is declared for the row editor and not emitted; EditRowCommand follows
    // each command that the editor wrote to its row.
    void GetDataChange(QString text, int row, int column);
    void EditRowCommand();

protected:
    void closeEvent(QCloseEvent *event) override;
    /// Escape asks before closing, like the window's close button (a dialog would just hide);
    /// Enter in a field never clicks a button.
    void keyPressEvent(QKeyEvent *event) override;
#ifdef Q_OS_WIN
    /// Serial ports that come and go reach the window as WM_DEVICECHANGE
    /// (serial/dialog_windows.cpp).
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private slots:
    void On_tableWidget_Register_textchange();
    void on_tableWidget_Register_cellChanged(int row, int column);
    void on_pushButton_LoadCommand_clicked();
    void on_pushButton_ClearMessage_clicked();
    void serial_receiveData();
    void Timer1_Out_Event();
    void Timer2_Out_Event();
    void tableRegisterContexMenuRequested(QPoint pos);
    void SlotRegisterMenuClicked(QAction *act);
    void on_pushButton_OpenCom_clicked();
    void on_pushButton_SaveCommand_clicked();
    void on_pushButton_SaveMessage_clicked();
    void SendOne();
    void on_pushButton_SendAll_clicked();
    void on_pushButton_Start_Loop_clicked();

public:
    // ---- the window's state ----
    DirectEditor *directEditor = nullptr;
    QSerialPort *serialPort = nullptr;
    QString portName;
    QStringList loopList;
    QString delayPrefix;
    QString lastFilePath;
    int loopCycleDelay = 0;
    /// 1 while a loop runs, else 0: kept from the loop's state by its observer, never set apart.
    int loopRunning = 0;
    int crcEnabled = 1;
    int reusableMessageRows = 15;
    int nextMessageRow = 0;
    int loopInterval = 0;
    QTableWidget *commandTable = nullptr;
    QMenu *rowMenu = nullptr;
    QAction *actionDelay = nullptr;
    QAction *actionEdit = nullptr;
    QAction *actionDelete = nullptr;
    QAction *actionInsert = nullptr;
    QAction *actionUp = nullptr;
    QAction *actionDown = nullptr;
    QAction *actionClone = nullptr;
    QTableWidgetItem *menuItem = nullptr;
    Ui_Dialog *ui = nullptr;
    QTimer *portScanTimer = nullptr;
    QTimer *timer2 = nullptr;

private:
    void construct();
    /// Puts the control panel into a scroll area of the same place in the window.
    void scrollPanel();
    /// Lets the tables and their frames narrow so that the window fits `windowWidth`.
    void narrowTables(int windowWidth);

    std::unique_ptr<PortList> m_portList;
    std::unique_ptr<DeviceWatch> m_deviceWatch;
    /// The owner of the port; `serialPort` points at its port.
    std::unique_ptr<serial::SerialLink> m_link;
    std::unique_ptr<DirectEditor> m_directEditorOwner;
    std::unique_ptr<QIntValidator> m_validator;

    // ---- members of the subsystems; each subsystem adds its own below its heading ----
    // serial
    /// Connects the device watch and the port's error signal; called last by the constructor.
    void setupSerialLink();
    /// A port came (refresh soon) or went (when it is the port in use: loop ended, port
    /// closed); both refresh the port box 500 ms later.
    void onPortArrived(const QString &name);
    void onPortRemoved(const QString &name);
    /// The open port died under us: handled as the removal of the port in use, and the user
    /// is told when bytes handed to it never left.
    void onPortLost(qint64 unsent, const QString &reason);
    void logReceivedRows(const QVector<serial::ReceivedRow> &rows);
    // table
public:
    /// The row whose Send button is `button` while that button's click is being reported, or
    /// -1 (no click, or not a Send button). The row is the one clicked, whatever rows were
    /// inserted, moved or removed before.
    int sendButtonRow(const QObject *button) const;
    /// Whether `button` is what a command row's Send button reports its clicks from: the
    /// table's cell controls, which draw every Send button. sendButtonRow() tells the row.
    bool isSendButton(const QObject *button) const;
    /// Runs one row-menu operation on `row`; the menu's slot passes the clicked row.
    void runRowAction(QAction *act, int row);
    /// Opens the editor for `row` and marks the row, so that "ok" finds it wherever it moved.
    void editRow(int row);
    /// The row the open editor belongs to, or -1 when it was removed (or no editor is open).
    int editedRow() const;
    /// Recomputes the CRC cell of `row` (empty for an empty command or a delay row).
    void refreshCrcCell(int row);

private:
    /// Copies a command row: texts, Select state, the CRC text as it stands, a new Send button.
    void copyCommandRow(int from, int to);
    /// Writes every cell of an existing row, left to right: texts, the Select box, a Send button.
    void writeRowCells(int row, const commandrow::RowCells &cells);
    /// The font of a text cell: only slant and weight, so the table's own font shows through.
    static QFont cellFont(bool italic, bool bold);
    /// Draws the Select boxes and Send buttons and reports their clicks; owned by the table.
    CommandCellControls *m_cellControls = nullptr;
    /// Writes the editor's Order, Addr and Data to the row it was opened for, or tells the user
    /// that the row is gone.
    void writeEditedRow(const QString &order, const QString &addr, const QString &data);
    /// A moved row is a copy: the editor's mark goes with it.
    void carryEditMark(int from, int to);
    quint64 m_editMark = 0;     ///< the mark of the row being edited; 0 when none is
    quint64 m_lastEditMark = 0; ///< marks are never reused, so a stale one matches nothing
    /// The one font of plain text cells (not italic, normal weight), shared by every item.
    QFont m_cellFont = cellFont(false, false);
    // codec
    /// The start-bytes text last reported as malformed: receiving and loop passes report each
    /// text once, not at every reading.
    QString m_reportedStartBytes;
    bool m_startBytesReported = false;
    /// A malformed start-bytes text was told during the user's action under way: the action
    /// tells it once, whatever it told before.
    bool m_startBytesToldInAction = false;
    /// The start-bytes text is malformed: the link frames with the fallback start bytes.
    bool m_startBytesMalformed = false;
    /// Hands the start bytes of the field's text to the link (the fallback when malformed).
    void handStartBytesToLink();
    /// Received rows were framed with the fallback start bytes: tells the malformed text once
    /// per text, from the event loop once the receive pass has returned.
    void tellStartBytesOfReceivedRows();
    // send
    /// Shows an error raised inside a loop pass in a box that does not block the window, so
    /// "Stop Loop" stays usable. Repeats of the error it shows are counted in it; other errors
    /// wait, counted too, and each gets the box once the one before is closed.
    void showLoopMessage(const QString &text);
    void openLoopMessageBox();
    void onLoopMessageClosed();
    QPointer<QMessageBox> m_loopMessageBox;
    /// The loop's errors to show: the first is in the box, the others wait; each with how often
    /// it was raised.
    QList<QPair<QString, int>> m_loopMessages;
    /// Set while the user's own action (Send One, Send All, Start Loop) runs, cleared while a
    /// loop pass runs: the user's errors are always shown, the loop's may be folded.
    bool m_userAction = false;
    /// Writes a run of bytes through the link, whose rows are logged as Send rows as their bytes
    /// leave. A line that takes nothing is reported and ends a running loop; a port that is gone
    /// ends the loop and is reported when it is closed. Returns whether the run is on its way.
    bool writeToPort(const QByteArray &bytes, const QVector<int> &rowSizes);
    /// Shows an error: in the loop's box that does not block the window when raised by a loop
    /// pass, else (the user's own action, or outside a pass) through showMessage.
    void reportError(const QString &text);
    /// Tells that the device takes nothing (ends a running loop first).
    void reportStalled();
    void runGroupedPass();
    void runCommandPass();
    /// Runs one step of a pass (a command or a frame group): `send` writes it; the step's time
    /// ends when its bytes have left the port and its Send rows are logged.
    void runLoopStep(const std::function<void()> &send);
    /// Waits while the loop runs until the rows of every byte handed to the port up to `end`
    /// are reported, and gives when they were (`sentNs`, on the loop's clock). False when the
    /// loop stopped (or the line stalled) first.
    bool awaitSentRows(qint64 end, qint64 &sentNs);
    /// Waits `ms` inside a loop pass, up to the deadline the schedule gives, while the event
    /// loop runs; ends early when the loop stops.
    void loopPause(int ms);
    /// Sleeps the short rest (a few ms at most) up to a deadline while the loop runs.
    void sleepUntil(qint64 deadlineNs);
    /// The loop's state and the deadlines of its pauses and passes; loopRunning follows it.
    sending::LoopSchedule m_loop{sending::LoopSchedule::steadyClock(), [this](sending::LoopState) {
                                     loopRunning = m_loop.running() ? 1 : 0;
                                 }};
    /// Enables or disables the nine controls that would disturb a running loop.
    void setLoopControlsEnabled(bool enabled);
    /// The grouped loop's entries, built when the loop starts (interval 0).
    sending::LoopPlan m_loopPlan;
    bool m_sendAllRunning = false; ///< a Send All is gathering or writing
    /// The wait of the pause in progress, quit by endLoop.
    class QEventLoop *m_pauseLoop = nullptr;
    // files
    /// How a save of the command table ended. The close confirmation keeps the window open when
    /// the user asked to save and the file could not be written.
    enum class SaveOutcome { Saved, Cancelled, Failed };
    /// Asks for a file name and writes the command table to it; reports a failed write.
    SaveOutcome saveCommandFile();
    /// Logs bytes as a row of the given kind and asks for the view to follow it.
    void addMessageRow(int kind, const QByteArray &bytes, bool select);
    /// The same for the members that take hex text: a text in that form is logged as its
    /// bytes, any other text as it is.
    void addMessageText(int kind, const QString &text, bool select);
    /// Captures a row just logged and marks it to be selected.
    void noteMessageRow(int row, bool select);
    /// Once per event-loop turn, however many rows came in it: tells the view of the new rows
    /// and selects the latest logged row.
    void followLatestMessage();
    void scheduleMessageFollow();
    void publishMessageRows();
    /// Writes what the capture holds to its file; a failed write ends the capture with one
    /// message.
    void flushCapture();
    bool m_messageFollowPending = false;
    QTimer *m_messageFollowTimer = nullptr;
    QElapsedTimer m_messageFollowClock; ///< since the view last followed
    qint64 m_messageFollowCostUs = 0;   ///< what the last follow took
    int m_messageRowToSelect = -1;
    /// The log's rows (owned by the window; the message view shows it).
    files::MessageLogModel *m_messageLog = nullptr;
    std::unique_ptr<files::MessageCapture> m_capture;
    QTimer *m_captureTimer = nullptr;
};
