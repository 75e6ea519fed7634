#pragma once
// The Board as a document that says what changed: every step emits the parts of the
// picture it changed, once, and the alert tick emits which lane sounds the tone; the
// window's labels and tone follow these signals instead of being called after each step.
// At the end of every refresh and alert tick (and when the board starts afresh) it hands
// the picture to its readers through `published()`; what else a refresh tick does to the
// board before that hand-over (a link's notice) runs on `refreshed`.
// Limits: Qt Core only; signals are emitted on the caller's thread, in the order the steps
// run; no signal for a step that changed nothing. Readers of `published()` see the picture
// as of the last tick, not of each record.

#include "core/board.h"
#include "core/board_picture.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

namespace tavrena {

class BoardDocument : public QObject {
    Q_OBJECT
public:
    explicit BoardDocument(QObject* parent = nullptr);

    const Board& board() const { return m_board; }
    const Picture& picture() const { return m_board.picture(); }
    // The picture as last handed to readers (the web feed).
    const BoardPicture& published() const { return m_published; }

    // The board as it starts; every part changed, handed to readers at once.
    void reset();
    // The Board's steps, each followed by `changed` when it changed something.
    void take(QByteArrayView record);
    // Then `refreshed`, then the hand-over.
    void refreshTick();
    // Then `sounds` when a lane's red phase sounds the tone, then the hand-over. Returns
    // that lane's letter, or '\0'.
    char alertTick();
    void toggleLane(char letter);
    void showBothLanes();
    void setLinkNotice(const QString& notice);
    // The event's part of the readers' picture (names, results), handed over at once; the
    // labels know nothing of it.
    void setEvent(const EventPicture& event);
    // What the link is doing, for the readers' picture from the next hand-over on.
    void setLink(const LinkPicture& link) { m_link = link; }

signals:
    // The parts of the picture a step changed (BoardChange flags, never kNothingChanged).
    void changed(unsigned parts);
    // Lane 'A' or 'B' sounds the alert tone now; its background is red already.
    void sounds(char lane);
    // A refresh tick's own step has run, before its picture goes to the readers.
    void refreshed();

private:
    void tell(unsigned parts);
    void publish();

    Board m_board;
    BoardPicture m_published;
    LinkPicture m_link;
};

} // namespace tavrena
