#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <span>

class QLineEdit;
class TfmAdvanceSetup;
class TfmProperty;
class Tfm_SmtpAuthen;

// The properties dialog's field checks, its "Password" page and the two buttons that open the
// advanced setup and the SMTP credentials, attached to a dialog once when it is created. Every
// message comes from the checks in core; this is the glue that shows them and moves the focus.
// The same handlers serve the dialog as the offline file editor.
class PropertyChecks : public QObject {
public:
    PropertyChecks(TfmProperty& dialog, TfmAdvanceSetup& advanceSetup, Tfm_SmtpAuthen& smtp);

    // Address fields: their own text is saved when the focus reaches them from another control
    // of the dialog and comes back after a refused entry; the focus coming back from another
    // window or a message box leaves the saved text alone. The Tag of the layout tells the mask
    // (lenient) from the others.
    void ed_ipEnter(QLineEdit* field, bool fromDialog = true);
    bool ed_ipExit(QLineEdit* field);
    // The maker's and the Modbus port, checked against each other and the reserved ports.
    bool ed_alias_portChange();
    bool ed_alias_mbus_portChange();
    // Server names: cut to the record field's length whatever set the text.
    void edSVCUrlChange(QLineEdit* field);
    // Call-back and SMTP ports: empty reads "0", red from 65,536 on.
    void edSVCPortChange(QLineEdit* field);
    void cbEnableNTPClick();
    // "Change" and "Remove" on the "Password" page.
    void bt_verifyClick();
    void Button1Click();
    // "Advance Setup.." and "Authen. ..".
    void bt_advanceClick();
    void btSmtpAdvanceClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfmProperty& dialog_;
    TfmAdvanceSetup& advanceSetup_;
    Tfm_SmtpAuthen& smtp_;
    QString savedIpText_;
    // The address field whose text savedIpText_ holds.
    QPointer<QLineEdit> savedField_;
};
