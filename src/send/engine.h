#pragma once

// The sending engine: Send One, Send All and the loop's passes, for the window and for
// portolan-run alike. It runs on timers and the link's signals only: a write hands its bytes to
// the link and the engine goes on when the link reports them gone; a pause is a timer. Nothing
// waits inside it, so the event loop (and the receive side) runs between any two steps, and a
// stop ends a loop at once. Plain code (QtCore only): it takes the frame settings as values and
// tells what the user must know by typed notices; the window turns them into boxes, the runner
// into its summary.

#include "codec/framecodec.h"
#include "send/link.h"
#include "send/loopschedule.h"
#include "send/passdriver.h"
#include "send/waker.h"

#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

namespace sending {

/// How a frame is made: its start bytes and whether a CRC ends it.
struct FrameValues
{
    quint16 startBytes = codec::kDefaultStartBytes;
    bool crc = true;
};

/// How a loop runs.
struct LoopValues
{
    int intervalMs =
        0;           ///< the pause after each command; 0 sends the commands between delays at once
    int cycleMs = 0; ///< the pause before each pass
    qint64 passes = PassDriver::kEndless;
};

/// Where a notice came from.
enum class Origin {
    Action, ///< one of the user's own actions (Send One, Send All, a loop's start)
    Pass,   ///< a loop pass
};

/// What the user must be told.
struct Notice
{
    enum class Kind {
        PortNotOpen,     ///< "Please open the Com Port!"
        NothingToSend,   ///< Send All found no frame: "Not thing to send!"
        NothingSelected, ///< a loop found no command: "Not a Command was selected to send!"
        BadCommand,      ///< a command gives no frame (`error` says why)
        Stalled,         ///< the device reads nothing; `waiting` bytes wait to leave
        PortGone,        ///< a write found the device gone: its loss is told by whoever closes it
    };
    Kind kind = Kind::PortNotOpen;
    Origin origin = Origin::Action;
    codec::EncodeError error = codec::EncodeError::None;
    qint64 waiting = 0;
};

/// A command whose frame left the port, with the tag its sender gave it.
struct SentCommand
{
    qint64 tag = -1;
    /// Rows the link reported after this command's row, up to the report that told of it: the
    /// log that logs every reported row holds this row that many rows before its last one.
    int rowsAfter = 0;
};

/// The user's words for a notice; empty for PortGone, which the port's loss tells.
QString noticeText(const Notice &notice);

class Engine : public QObject
{
    Q_OBJECT

public:
    /// A line that takes no byte of a write for this long has a device that does not read. Long
    /// enough for a slow reader behind a driver that takes bytes in pieces: a pty takes about
    /// 3.5 KB at a time, 3.7 s apart for a reader of 960 bytes a second.
    static constexpr int kStallMs = 5000;
    /// How often the line is looked at while a write's rows wait.
    static constexpr int kWatchMs = 500;

    explicit Engine(Link &link, LoopSchedule::Clock clock = LoopSchedule::steadyClock(),
                    WakerFactory wakers = {}, QObject *parent = nullptr);
    ~Engine() override;

    /// "Send One": encodes one command and writes it. A command given a tag (0 or more) is told
    /// by commandsSent once its frame has left.
    void sendOne(const QString &text, const FrameValues &frame, qint64 tag = -1);
    /// "Send All": the frames of these commands in one write; a command without a frame is
    /// left out silently. `tags`, when given, holds one tag per text (-1: none).
    void sendAll(const QStringList &texts, const FrameValues &frame,
                 const QVector<qint64> &tags = {});

    /// Starts a loop over these commands (delay texts included); false, told, when the port is
    /// not open or no command is given. With `trace`, a grouped loop writes each command's text,
    /// its length and its frame's length to the debug output as it builds the frames.
    /// `tags`, when given, holds one tag per text (-1: none), told by commandsSent at every pass.
    bool startLoop(const QStringList &texts, const FrameValues &frame, const LoopValues &loop,
                   bool trace = false, const QVector<qint64> &tags = {});
    /// Starts a loop over prepared steps; `tags` as startLoop's, by the steps' sources.
    bool startPasses(PassSteps steps, const LoopValues &loop, QVector<qint64> tags = {});
    /// Ends a running loop at once: a pause ends, nothing more is written. Rows whose bytes were
    /// handed to the port are still reported as they leave.
    void stop();

    /// Whether the link's port is open.
    bool linkOpen() const { return m_link.isOpen(); }
    /// A loop runs.
    bool running() const { return m_driver != nullptr; }
    /// A loop pass is under way.
    bool passActive() const { return m_driver && m_driver->inPass(); }
    /// Passes begun by the running (or last) loop.
    qint64 passesBegun() const { return m_passesBegun; }

signals:
    void notice(const sending::Notice &notice);
    /// A loop started or ended (stopped, failed or done).
    void runningChanged(bool running);
    /// A loop pass began or ended.
    void passActiveChanged(bool active);
    /// A loop's write of `commands` commands left the port at `sentNs` (on the engine's clock).
    void stepSent(int commands, qint64 sentNs);
    /// A loop with a number of passes sent them all.
    void loopDone();
    /// The frames of tagged commands left the port at `sentNs` (on the engine's clock), in the
    /// order they were sent.
    void commandsSent(const QVector<sending::SentCommand> &commands, qint64 sentNs);

private:
    /// What a write of the user's action did.
    void handed(WriteStatus status);
    /// Does what the driver says until something must be waited for.
    void advance();
    /// Writes one of the loop's steps; false when the loop ended.
    bool writeStep(const RunStep &step);
    void onRowsSent(const QVector<QByteArray> &rows);
    /// Notes the tagged frames of a run just handed: `sizes` are its rows, `tags` one per row.
    void noteTags(const QVector<int> &sizes, const QVector<qint64> &tags, qint64 runSize);
    /// Tells commandsSent of the tagged frames whose rows were reported.
    void tellSentTags();
    /// Watches the line after a write until its rows are reported, telling a stalled device.
    void watch(qint64 end, Origin origin);
    void onWatch();
    void endLoop();
    void tell(Notice::Kind kind, Origin origin, codec::EncodeError error = {}, qint64 waiting = 0);
    void updateState();

    Link &m_link;
    LoopSchedule::Clock m_clock;
    std::unique_ptr<Waker> m_stepWaker;  ///< the loop's pauses and passes
    std::unique_ptr<Waker> m_watchWaker; ///< the stall watch
    std::unique_ptr<PassDriver> m_driver;
    qint64 m_passesBegun = 0;
    bool m_awaiting = false; ///< a loop write's rows are not all reported yet
    qint64 m_awaitEnd = 0;
    int m_awaitCommands = 0;
    bool m_inWrite = false;
    bool m_advancing = false;
    bool m_watching = false;
    qint64 m_watchEnd = 0;
    qint64 m_watchLeft = 0;      ///< bytes that had left when the line was last looked at
    qint64 m_lastProgressNs = 0; ///< when the watched line last took bytes
    Origin m_watchOrigin = Origin::Action;
    bool m_wasRunning = false;
    /// A tagged frame handed to the link: where its bytes end in the count of bytes handed, and
    /// its row in the count of rows handed.
    struct Tagged
    {
        qint64 end;
        qint64 row;
        qint64 tag;
    };
    std::deque<Tagged> m_tagged;
    QVector<qint64> m_loopTags; ///< by the loop steps' sources
    qint64 m_rowsHanded = 0;    ///< rows handed since the port was opened
    qint64 m_rowsReported = 0;  ///< and reported
    qint64 m_handedEnd = 0;     ///< the link's count of bytes handed after the last write
    bool m_wasInPass = false;
};

} // namespace sending

Q_DECLARE_METATYPE(sending::Notice)
Q_DECLARE_METATYPE(sending::SentCommand)
