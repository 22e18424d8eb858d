// A stand-in application library for the host's tests. Its view counts its paints and, when
// asked through the environment, refuses to start or closes its window once it is shown.
#include "main/app_entry.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class TestView final : public QWidget
{
public:
    TestView() { setObjectName(QStringLiteral("TestApp")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        setProperty("paints", property("paints").toInt() + 1);
        QPainter(this).fillRect(rect(), Qt::darkBlue);
    }

    void showEvent(QShowEvent *) override
    {
        if (qEnvironmentVariableIntValue("HOST_TEST_APP_CLOSE_WHEN_SHOWN") == 1)
            QTimer::singleShot(0, window(), &QWidget::close);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT QWidget *morvane_app_main(const MorvaneAppContext *context)
{
    if (qEnvironmentVariableIntValue("HOST_TEST_APP_NO_VIEW") == 1)
        return nullptr;
    auto *view = new TestView;
    view->setProperty("plugins", QStringList(context->plugins.keys()));
    view->setProperty("arguments", context->arguments);
    std::printf("arguments:");
    for (const QString &argument : context->arguments)
        std::printf(" [%s]", argument.toUtf8().constData());
    std::printf("\n");
    std::fflush(stdout);
    return view;
}

extern "C" Q_DECL_EXPORT QWidget *test_app_no_view(const MorvaneAppContext *)
{
    return nullptr;
}
