#pragma once
// A Wayland session without a screen for end-to-end tests: weston's headless backend with
// its desktop shell (a panel and a wallpaper, as on a desktop), drawn in software, in a
// runtime folder of its own; programs started as its clients; pictures of its output taken
// with weston-screenshooter.

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tavrena::test {

class WestonSession {
public:
    explicit WestonSession(QSize size = {1280, 800}) : m_size(size) {}
    ~WestonSession();

    bool start(QString* why = nullptr);
    QSize size() const { return m_size; }

    // Starts a program as a client of this compositor, on Qt's Wayland platform.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& args = {}) const;

    // The output as a person would see it; a null image, and `why`, when it could not be had.
    QImage grab(QString* why = nullptr) const;

private:
    QProcessEnvironment clientEnvironment() const;
    QSize m_size;
    QTemporaryDir m_runtime; // XDG_RUNTIME_DIR: the socket and the screenshots
    QProcess m_weston;
};

} // namespace tavrena::test
