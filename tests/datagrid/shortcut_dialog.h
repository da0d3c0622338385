#pragma once

// A dialog whose OK button has the shortcut Alt+O, for a grid that a test places in it.
#include "datagrid/stringgrid.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

struct ShortcutDialog {
    QDialog dialog;
    QPushButton* ok = new QPushButton("&OK", &dialog);

    ShortcutDialog() {
        ok->setGeometry(0, 130, 80, 24);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    }

    // Shows the dialog, types Text into the grid's cell (Col, Row) and closes the dialog by
    // the button's shortcut, the focus staying in the cell all the while.
    void TypeAndClose(velna::datagrid::StringGrid* grid, int col, int row, const QString& text) {
        grid->setGeometry(0, 0, 300, 120);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        grid->setFocus();
        grid->SetCol(col);
        grid->SetRow(row);
        QTest::keyClicks(grid, text);
        ASSERT_NE(grid->Editor(), nullptr);
        ASSERT_TRUE(grid->Editor()->hasFocus());
        QTest::keyClick(grid->Editor(), Qt::Key_O, Qt::AltModifier);
        // The shortcut clicks the button as a user sees it, pressed for a moment.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }));
    }
};
