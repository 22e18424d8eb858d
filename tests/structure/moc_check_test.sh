#!/usr/bin/env bash
# The build's moc (build/tools/moc) compares its output with a run through Qt's headers only where
# it judges those headers could change it. Each probe here is run both ways: compared always
# (MORVANE_MOC_CHECK=all) and as ./test runs it (MORVANE_MOC_CHECK=1); where the full run reads a
# probe differently, the usual run must fail as well.
#   moc_check_test.sh BUILD_DIR QT_INCLUDE_DIR...
set -euo pipefail
build=${1:?build folder}
shift
tool=$build/tools/moc
work=$build/moc-check-test
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
qt=()
for dir in "$@"; do
  qt+=("-I$dir")
done

# name|members of a QWidget subclass
probes=(
  'qobject_pointer_slot|public slots: void take(QLabel *label);'
  'qobject_pointer_signal|signals: void taken(QLabel *label);'
  'qobject_pointer_list|signals: void taken(const QList<QLabel *> &labels);'
  'qobject_qpointer_property|Q_PROPERTY(QPointer<QLabel> label READ label) public: QPointer<QLabel> label() const;'
  'qobject_pointer_property|Q_PROPERTY(QLabel *label READ label) public: QLabel *label() const;'
  'qobject_pointer_invokable|public: Q_INVOKABLE void take(QAbstractButton *button);'
  'qt_scope_enum|public slots: void align(Qt::Alignment alignment);'
  'qt_scope_property|Q_PROPERTY(Qt::Alignment alignment READ alignment) public: Qt::Alignment alignment() const;'
  'known_widget|public slots: void take(QWidget *widget);'
  'plain_values|public slots: void take(const QString &text, int count); signals: void done(bool ok);'
)
failed=0
for probe in "${probes[@]}"; do
  name=${probe%%|*}
  header=$work/$name.h
  printf '#pragma once\n#include <QAbstractButton>\n#include <QLabel>\n#include <QList>\n#include <QPointer>\n#include <QWidget>\nclass Probe : public QWidget {\n  Q_OBJECT\n%s\n};\n' \
    "${probe#*|}" >"$header"
  verdict() {
    MORVANE_MOC_CHECK=$1 "$tool" "-I$work" "${qt[@]}" -o "$work/$name.$1.cpp" "$header" >/dev/null 2>&1 && echo same || echo differs
  }
  full=$(verdict all)
  usual=$(verdict 1)
  echo "$name: full comparison $full, usual run $usual"
  if [ "$full" != "$usual" ]; then
    echo "FAIL: $name reads differently through Qt's headers, and the usual run did not compare it" >&2
    failed=1
  fi
done
exit $failed
