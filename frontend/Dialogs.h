#pragma once
// The codec window offered at the first start, and the About box.
#include <QDialog>
#include <QString>

class QPushButton;

namespace kova {

// Offers to run the codec installer that lies beside the program.
class CodecWindow : public QDialog {
    Q_OBJECT
public:
    explicit CodecWindow(QString installerPath, QWidget* parent = nullptr);
    QPushButton* installButton() const { return install_; }
    QPushButton* doneButton() const { return done_; }

private:
    void install();

    QString installerPath_;
    QPushButton* install_ = nullptr;
    QPushButton* done_ = nullptr;
};

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

// The first-start marker "done.txt" in the per-user configuration folder.
QString firstStartMarkerPath();
// Writes the marker with its single line; false when it cannot be written.
bool writeFirstStartMarker();

} // namespace kova
