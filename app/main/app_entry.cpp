#include "main/app_entry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" __attribute__((visibility("default"))) QWidget *morvane_app_main(const MorvaneAppContext *context)
{
    if (!context || context->abiVersion != kMorvaneAppAbiVersion)
        return nullptr;
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("MorvaneApp"));
    auto *layout = new QVBoxLayout(root);
    auto *title = new QLabel(QStringLiteral("Morvane"), root);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return root;
}
