#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class Text;

// A failed read in place of a page's content: an error icon, the failure's text centred below
// it and "Riprova", which runs the page's load again.
class LoadErrorView final : public QWidget
{
    Q_OBJECT

public:
    explicit LoadErrorView(std::function<void()> onRetry, QWidget *parent = nullptr);

    // Our own message by its literal; any other text as it came.
    void setMessage(const QString &message);

    Text *messageText() const { return m_text; }
    QPushButton *retryButton() const { return m_retry; }

private:
    Text *m_text = nullptr;
    QPushButton *m_retry = nullptr;
};
