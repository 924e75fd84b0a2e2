#pragma once

// The one window of Portolan. It sets up the form, owns the controllers of its parts (command
// table and row menu, port panel, frame settings, sender, loop runner, message log, command
// files) and connects them in one place; it keeps only what belongs to the window itself:
// closing, Escape and Enter, the fit to a small screen, and the system's device messages.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class DeviceWatch;
class PortList;
class QCloseEvent;
class QKeyEvent;
class Ui_Dialog;

namespace files {
class MessageCapture;
}
namespace serial {
class SerialLink;
}
namespace sending {
class Engine;
}
namespace ui {
class CommandFiles;
class CommandTable;
class FrameSettings;
class FileDialogs;
class LoopRunner;
class MessageLogView;
class PortPanel;
class Reporter;
class RowMenu;
class Sender;
} // namespace ui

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

    /// Appends every row logged from now on to `fileName` (time stamp, then the saved-log
    /// line). Returns false with a reason when the file cannot be opened.
    bool startCapture(const QString &fileName, QString *error);
    /// Appends every row logged from now on to `capture`, already open.
    void startCapture(std::unique_ptr<files::MessageCapture> capture);
    /// Loads `fileName` as the command table, as "Load Command" does with the file chosen.
    void loadCommandFile(const QString &fileName);

    /// Chooses a file name for the file dialogs: (caption, start path, filter) -> name, empty
    /// when cancelled. The toolkit's dialogs by default; tests answer with their own.
    using FileNameChooser =
        std::function<QString(const QString &caption, const QString &dir, const QString &filter)>;
    void setSaveFileChooser(FileNameChooser choose);
    void setOpenFileChooser(FileNameChooser choose);

protected:
    void closeEvent(QCloseEvent *event) override;
    /// Escape asks before closing, like the window's close button (a dialog would just hide);
    /// Enter in a field never clicks a button.
    void keyPressEvent(QKeyEvent *event) override;
#ifdef Q_OS_WIN
    /// Serial ports that come and go reach the window as WM_DEVICECHANGE.
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    void styleWindow();
    void connectParts();
    /// Puts the control panel into a scroll area of the same place in the window.
    void scrollPanel();
    /// Lets the tables and their frames narrow so that the window fits `windowWidth`.
    void narrowTables(int windowWidth);

    std::unique_ptr<Ui_Dialog> m_form;
    /// The owner of the port, which lives as long as the window.
    std::unique_ptr<serial::SerialLink> m_link;
    /// Sends for the window: Send One, Send All and the loop's passes.
    std::unique_ptr<sending::Engine> m_engine;
    // The parts; each is a child of the window, deleted with it.
    ui::FileDialogs *m_files;
    ui::Reporter *m_reporter = nullptr;
    ui::FrameSettings *m_frame = nullptr;
    ui::CommandTable *m_table = nullptr;
    ui::RowMenu *m_rowMenu = nullptr;
    ui::PortPanel *m_port = nullptr;
    ui::Sender *m_sender = nullptr;
    ui::LoopRunner *m_loop = nullptr;
    ui::MessageLogView *m_log = nullptr;
    ui::CommandFiles *m_commandFiles = nullptr;
};
