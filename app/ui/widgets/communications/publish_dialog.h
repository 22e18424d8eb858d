#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QPlainTextEdit;
class QPushButton;

// "Pubblica in bacheca": one notice for the whole company. Accepted only with a text that is not
// blank; `result` receives it trimmed.
class PublishDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 16000;

    PublishDialog(std::shared_ptr<QString> result, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *publishButton() const { return m_publish; }

private:
    std::shared_ptr<QString> m_result;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_publish = nullptr;
};
