#pragma once

#include <QStackedWidget>
#include <QString>

class LoadErrorView;
class QPushButton;
class Text;

// What a page or dialog shows while it reads its data: a spinner, then either its content
// (in a scroll area that lets the page's background through) or the failure's text with
// "Riprova" (a LoadErrorView). The object names are the opener's, so each page's tests find its own parts.
class LoadStateStack final : public QStackedWidget
{
    Q_OBJECT

public:
    struct Names
    {
        QString progress;
        QString error;
        QString retry;
    };

    explicit LoadStateStack(const Names &names, QWidget *parent = nullptr);

    // Takes the content; called once, after which showContent() shows it.
    void setContent(QWidget *content);

    void showLoading();
    // The failure's text as it came (data, not a literal).
    void showFailure(const QString &text);
    void showContent();

    Text *errorView() const;
    QPushButton *retryButton() const;

signals:
    void retryRequested();

private:
    QWidget *m_progress = nullptr;
    LoadErrorView *m_failure = nullptr;
    QWidget *m_content = nullptr;
};
