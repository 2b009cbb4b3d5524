#pragma once
// The batch log: every file's whole kovamux output with the file's name, its
// start and end times and what became of it. Shown and hidden from the main
// window; its text can be selected, copied and saved to a file.
#include <QDateTime>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace kova {

class LogPanel : public QWidget {
    Q_OBJECT
public:
    explicit LogPanel(QWidget* parent = nullptr);

    // One file's entry.
    void addFile(const QString& source, const QDateTime& started, const QDateTime& finished, const QString& result,
                 const QString& output);
    void addNote(const QString& text);
    QString text() const;
    // Writes the log as UTF-8 text; false with the reason in `error`.
    bool saveTo(const QString& path, QString& error) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void save();

    QPlainTextEdit* view_ = nullptr;
};

} // namespace kova
