// Deleting an upload from the image host: the request itself on the local
// HTTPS server (tests/tools/https_server.py), its failures, the delete code
// taken from the upload's reply, and the history row through its states,
// in the service, the history window and the pop-up.
#include "delivery/DeliveryService.h"
#include "delivery/LinkPopup.h"
#include "delivery/Upload.h"
#include "delivery/UploadHistory.h"
#include "delivery/UploadHistoryWindow.h"
#include "tests/unit/local_https_server.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The local server's script is a status, a colon and the reply body. Later scripts join several
// replies with commas, one for each request in turn, and "stall" makes the server give no answer.
const char* const okReply = "200:{\"data\":true,\"success\":true,\"status\":200}";

// Header names are compared without regard to case, as HTTP header names are case-insensitive. A
// missing header gives an empty string.
std::string headerOf(const Recorded& request, const std::string& name) {
    for (const auto& [key, value] : request.headers())
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The delete question is found among the top-level widgets by its object name. Only a visible box
// counts, so a box that was answered and hidden is not found again.
QMessageBox* openQuestion() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "deleteFromHostBox" &&
                                                       box->isVisible())
            return box;
    return nullptr;
}

// Deletes every delete question, hidden or not, so that the next openQuestion can only find a box
// opened after this.
void closeQuestions() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "deleteFromHostBox")
            delete box;
}

// The text is matched with its & mnemonic marker, as in "&Delete". Null comes back when no button
// has that text.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace

// The delete code goes into the path under the /3/image address as given. The client id goes in
// the Authorization header, and the request has no body.
TEST(DeleteRequest, DeleteOfTheHashUnderTheAddressWithTheClientIdOverVerifiedTls) {
    LocalServer server(okReply);
    ASSERT_TRUE(server.ready());
    const DeleteOutcome outcome = deleteUpload("aBc-12_Z", server.config());
    EXPECT_TRUE(outcome.deleted) << outcome.text.toStdString();
    EXPECT_EQ(outcome.status, 200);
    ASSERT_EQ(server.requestCount(), 1);
    const Recorded request = server.request(1);
    EXPECT_EQ(request.meta["method"], "DELETE");
    EXPECT_EQ(request.meta["path"], "/3/image/aBc-12_Z");
    EXPECT_EQ(headerOf(request, "Authorization"), std::string("Client-ID ") + LocalServer::clientId);
    EXPECT_TRUE(request.body.isEmpty());

    // A slash at the end of the address makes no empty path segment.
    UploadConfig slash = server.config();
    // With the trailing slash, the second recorded request must still have the path /3/image/h.
    slash.url += "/";
    EXPECT_TRUE(deleteUpload("h", slash).deleted);
    EXPECT_EQ(server.request(2).meta["path"], "/3/image/h");
}

TEST(DeleteRequest, UntrustedCertificateOrPlainHttpSendsNothing) {
    LocalServer server(okReply);
    ASSERT_TRUE(server.ready());
    UploadConfig untrusted = server.config();
    untrusted.caFile.clear();  // the throwaway certificate is in no store
    // With no CA file, the local server's certificate cannot be verified. The outcome names the
    // certificate, and the request is not recorded.
    const DeleteOutcome refused = deleteUpload("abc", untrusted);
    EXPECT_FALSE(refused.deleted);
    EXPECT_TRUE(refused.text.contains("certificate")) << refused.text.toStdString();

    UploadConfig plain = server.config();
    plain.url = "http://127.0.0.1:" + std::to_string(server.port) + "/3/image";
    const DeleteOutcome insecure = deleteUpload("abc", plain);
    EXPECT_FALSE(insecure.deleted);
    EXPECT_TRUE(insecure.text.contains("https://")) << insecure.text.toStdString();
    EXPECT_EQ(server.requestCount(), 0);
}

struct FailureCase {
    const char* name;
    const char* script;
    long status;
    QStringList words;  // each must be in the warning
};

class DeleteFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DeleteFailure, SaysWhyInPlainWordsWithTheHostsOwn) {
    const FailureCase& c = GetParam();
    LocalServer server(c.script);
    ASSERT_TRUE(server.ready());
    // Short limits let the stall case give up inside the test: 3000 ms to connect, 1 second of low
    // speed and 4000 ms in all.
    UploadLimits limits;
    limits.connectMs = 3000;
    limits.lowSpeedSeconds = 1;
    limits.totalMs = 4000;
    const DeleteOutcome outcome = deleteUpload("abc", server.config(limits));
    EXPECT_FALSE(outcome.deleted);
    EXPECT_EQ(outcome.status, c.status);
    // Every warning opens with the same sentence. Then come a plain reason, the HTTP status and
    // the host's own error text, but never the delete code.
    EXPECT_TRUE(outcome.text.startsWith("The picture was not deleted from the image host."))
        << outcome.text.toStdString();
    for (const QString& word : c.words)
        EXPECT_TRUE(outcome.text.contains(word)) << outcome.text.toStdString() << " lacks " << word.toStdString();
    EXPECT_FALSE(outcome.text.contains("abc")) << "the delete code is never shown";
}

// The name field names each instantiated case. A 200 reply with an error body still fails and
// reports HTTP 200. A stall reports status 0, with no HTTP wording.
INSTANTIATE_TEST_SUITE_P(
    Replies, DeleteFailure,
    testing::Values(
        FailureCase{"Forbidden", "403:{\"data\":{\"error\":\"Permission denied\"},\"success\":false}", 403,
                    {"refused", "HTTP 403", "Permission denied"}},
        FailureCase{"NotFound", "404:{\"data\":{\"error\":\"Unable to find an image\"}}", 404,
                    {"does not know", "HTTP 404", "Unable to find an image"}},
        FailureCase{"TooMany", "429:{\"data\":{\"error\":\"Slow down\"}}", 429, {"busy", "HTTP 429", "Slow down"}},
        FailureCase{"SaysNo", "200:{\"data\":{\"error\":\"Nope\"},\"success\":false}", 200,
                    {"refused", "HTTP 200", "Nope"}},
        FailureCase{"Stall", "stall", 0, {"did not answer in time"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(DeleteRequest, OddHashesNeverReachTheHost) {
    LocalServer server(okReply);
    ASSERT_TRUE(server.ready());
    // Hashes with path, query or fragment characters, a space, a percent escape, a newline, or 65
    // letters all count as odd, and so does the empty one. 64 letters is accepted.
    const QString odd[] = {"", "a/b", "../x", "a b", "abc?x=1", "abc#f", "a%2Fb", "a\nb", QString(65, 'a'),
                           QString::fromUtf8("\xc3\xa4")};
    for (const QString& hash : odd) {
        EXPECT_FALSE(isValidDeleteHash(hash)) << hash.toStdString();
        // The request refuses odd hashes on its own as well, not just the check, and the final
        // count of 0 shows that none was sent.
        EXPECT_FALSE(deleteUpload(hash, server.config()).deleted) << hash.toStdString();
    }
    EXPECT_TRUE(isValidDeleteHash(QString(64, 'a')));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(DeleteRequest, UploadKeepsAUsableDeleteCodeFromTheReply) {
    // The delete code is read from data.deletehash or from the top level of the reply. A code that
    // is odd, not a string or missing leaves the hash empty, while the upload still yields its
    // link.
    const struct {
        const char* reply;
        QString hash;
    } cases[] = {
        {"{\"data\":{\"link\":\"https://i.example/a.png\",\"deletehash\":\"Xy12ab\"}}", "Xy12ab"},
        {"{\"link\":\"https://i.example/a.png\",\"deletehash\":\"top\"}", "top"},
        {"{\"data\":{\"link\":\"https://i.example/a.png\",\"deletehash\":\"../../x\"}}", ""},
        {"{\"data\":{\"link\":\"https://i.example/a.png\",\"deletehash\":12}}", ""},
        {"{\"data\":{\"link\":\"https://i.example/a.png\"}}", ""},
    };
    for (const auto& c : cases) {
        LocalServer server(QStringLiteral("200:") + c.reply);
        ASSERT_TRUE(server.ready());
        const UploadOutcome outcome = uploadRegion(QByteArray("jpeg"), server.config());
        ASSERT_EQ(outcome.kind, UploadResult::Link) << c.reply;
        EXPECT_EQ(outcome.deleteHash, c.hash) << c.reply;
    }
}

TEST(HistoryRow, DeletedRowStaysMarkedAndForgetsItsCode) {
    UploadHistory model;
    // add returns the row's id. Its third argument, the delete code, may be left out, and then the
    // row cannot be deleted.
    const auto older = model.add(QDateTime::currentDateTime(), "https://i.example/1.png", "one");
    const auto plain = model.add(QDateTime::currentDateTime(), "https://i.example/2.png");
    const auto odd = model.add(QDateTime::currentDateTime(), "https://i.example/3.png", "a/b");
    EXPECT_TRUE(model.canDelete(older));
    EXPECT_FALSE(model.canDelete(plain));
    EXPECT_FALSE(model.canDelete(odd)) << "an odd code is not kept";
    // The model keeps an empty row last, and it is still there after clear. That row can never be
    // deleted.
    EXPECT_FALSE(model.canDelete(model.idAt(model.rowCount() - 1))) << "the empty last row";
    // Newer rows go on top: older was added first, so after two more it sits at row 2, and its id
    // still finds it.
    EXPECT_EQ(model.rowOf(older), 2) << "rows keep their ids as newer ones come";

    // setDeleting marks a request in flight. canDelete is false while it is set and true again
    // once it is cleared.
    model.setDeleting(older, true);
    EXPECT_FALSE(model.canDelete(older)) << "no second request while one runs";
    model.setDeleting(older, false);
    EXPECT_TRUE(model.canDelete(older)) << "a failure leaves the row as it was";

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // markDeleted emits one dataChanged and adds " (deleted)" to the displayed link. The edit role
    // keeps the bare link, and the code is dropped.
    model.markDeleted(older);
    EXPECT_EQ(changed.count(), 1);
    const QModelIndex link = model.index(model.rowOf(older), UploadHistory::LinkColumn);
    EXPECT_EQ(link.data().toString(), "https://i.example/1.png (deleted)");
    EXPECT_EQ(link.data(Qt::EditRole).toString(), "https://i.example/1.png");
    EXPECT_FALSE(model.canDelete(older));
    EXPECT_TRUE(model.deleteHashOf(older).isEmpty());
    // Every cell of every row is checked, so the code must show in no column.
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            EXPECT_FALSE(model.index(row, column).data().toString().contains("one")) << "the code is never shown";

    // After clear, only the empty row is left, and the old id maps to no row.
    model.clear();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowOf(older), -1);
}

namespace {

class ServiceDeleteTest : public testing::Test {
protected:
    // Pending uploads are cancelled, and the queue is given up to 3000 ms to go idle, so that no
    // work is still running when the service is destroyed.
    void TearDown() override {
        delivery.cancelUploads();
        delivery.queue().waitForIdle(3000);
    }
    // Points the service at the local server with its client id and certificate, with uploading on
    // and the clipboard off.
    void uploadTo(const LocalServer& server) {
        Settings settings;
        settings.upload = true;
        settings.useClipboard = false;
        settings.apiUrl = QString::fromStdString(server.url());
        settings.clientId = LocalServer::clientId;
        settings.caFile = server.certificate;
        delivery.setSettings(settings);
    }
    // Delivers a 20×20 red image, waits up to 20 s for the upload to finish, and returns the id of
    // row 0, where the newest row goes.
    UploadHistory::RowId uploadOne() {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(delivery.deliver(image, QRect(0, 0, 20, 20)));
        EXPECT_TRUE(QTest::qWaitFor([this] { return delivery.uploadsRunning() == 0; }, 20000));
        return delivery.history().idAt(0);
    }
    DeliveryService delivery;
};

}  // namespace

TEST_F(ServiceDeleteTest, DeletedOnTheHostThenMarked) {
    // Two replies in turn: the upload's, which carries the delete code Code42, then the delete's.
    LocalServer server(
        "200:{\"data\":{\"link\":\"https://i.example/a.png\",\"deletehash\":\"Code42\"}}," + QString(okReply));
    ASSERT_TRUE(server.ready());
    uploadTo(server);
    const auto row = uploadOne();
    ASSERT_TRUE(delivery.history().canDelete(row));

    QSignalSpy failed(&delivery, &DeliveryService::deleteFailed);
    delivery.deleteFromHost(row);
    // deleteFromHost marks the row busy at once, before the host has answered.
    EXPECT_FALSE(delivery.history().canDelete(row)) << "busy while the request runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivery.history().isDeleted(row); }, 20000));
    EXPECT_EQ(failed.count(), 0);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.request(2).meta["method"], "DELETE");
    EXPECT_EQ(server.request(2).meta["path"], "/3/image/Code42");

    delivery.deleteFromHost(row);  // nothing left to delete with
    // A fixed 200 ms is waited before checking that nothing more reached the server.
    QTest::qWait(200);
    EXPECT_EQ(server.requestCount(), 2);
}

// Three replies: the upload's, a 403 for the first delete, and a success for the retry.
TEST_F(ServiceDeleteTest, FailureWarnsAndLeavesTheRowToTryAgain) {
    LocalServer server("200:{\"data\":{\"link\":\"https://i.example/a.png\",\"deletehash\":\"Code42\"}},"
                       "403:{\"data\":{\"error\":\"Permission denied\"}}," +
                       QString(okReply));
    ASSERT_TRUE(server.ready());
    uploadTo(server);
    const auto row = uploadOne();
    QSignalSpy failed(&delivery, &DeliveryService::deleteFailed);
    delivery.deleteFromHost(row);
    // deleteFailed carries the warning text as its first argument, including the host's error
    // text.
    ASSERT_TRUE(failed.wait(20000));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("Permission denied"));
    EXPECT_FALSE(delivery.history().isDeleted(row));
    EXPECT_TRUE(delivery.history().canDelete(row));

    delivery.deleteFromHost(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivery.history().isDeleted(row); }, 20000));
    // The retry is the third request, after the upload and the refused delete.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST(HistoryWindowDelete, KeysAndTheQuestionBeforeTheRequest) {
    UploadHistory model;
    model.add(QDateTime::currentDateTime(), "https://i.example/1.png", "one");
    const auto plain = model.add(QDateTime::currentDateTime(), "https://i.example/2.png");
    const auto newest = model.add(QDateTime::currentDateTime(), "https://i.example/3.png", "three");
    UploadHistoryWindow window(&model);
    QSignalSpy confirmed(&window, &UploadHistoryWindow::deleteConfirmed);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTableView* list = window.historyList;
    // When the window opens, the list has the focus and row 0, the newest row, is current. That
    // row has a code, so Delete is enabled.
    EXPECT_EQ(QApplication::focusWidget(), list) << "the rows have the keys with the window";
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(window.deleteAction->isEnabled());

    // Keys go to whichever widget has the focus, as a user's would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(model.idAt(list->currentIndex().row()), plain);
    EXPECT_FALSE(window.deleteAction->isEnabled()) << "a row without a code";
    // Delete on a row without a code opens no question.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(openQuestion(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Two more steps down pass the oldest row and reach the empty last row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_FALSE(window.deleteAction->isEnabled()) << "the empty last row";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(window.deleteAction->isEnabled());

    // Escape answers Cancel, the default.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QMessageBox* box = openQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete this picture from the image host? The link will stop working.");
    // The question is not modal. Cancel is both the default and the escape button, so neither
    // Enter nor Escape alone deletes anything.
    EXPECT_FALSE(box->isModal());
    ASSERT_NE(buttonNamed(box, "&Delete"), nullptr);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(confirmed.count(), 0);
    closeQuestions();

    // askDelete asks about the current row, which is row 0 again after Home.
    window.askDelete();
    box = openQuestion();
    ASSERT_NE(box, nullptr);
    buttonNamed(box, "&Delete")->click();
    ASSERT_EQ(confirmed.count(), 1);
    // deleteConfirmed carries the id of the newest row, read back as an unsigned 64-bit number.
    EXPECT_EQ(confirmed.at(0).at(0).toULongLong(), newest);
    closeQuestions();

    // The context menu offers the same and the clearing of the list.
    EXPECT_TRUE(window.contextMenu->actions().contains(window.deleteAction));
    EXPECT_TRUE(window.contextMenu->actions().contains(window.clearAction));
    EXPECT_EQ(window.deleteAction->text(), "Delete from image host");
    window.clearAction->trigger();
    // Clearing leaves only the empty row, so Delete turns disabled.
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(window.deleteAction->isEnabled());
}

TEST(PopupDelete, DeleteNextToTheLinkAsksFirst) {
    LinkPopup popup;
    QSignalSpy confirmed(&popup, &LinkPopup::deleteConfirmed);
    // The Delete button starts disabled and is enabled through setDeleteEnabled.
    EXPECT_FALSE(popup.deleteButton->isEnabled()) << "nothing to delete before a result";
    popup.setDeleteEnabled(true);
    popup.showLink("https://i.example/a.png", true);
    EXPECT_EQ(popup.deleteButton->text(), "Delete");
    // The button must sit to the right of the link field.
    EXPECT_GT(popup.deleteButton->geometry().left(), popup.linkEdit->geometry().right());
    popup.deleteButton->click();
    QMessageBox* box = openQuestion();
    ASSERT_NE(box, nullptr);
    // The hide timer is stopped while the question is open, so the pop-up stays under it.
    EXPECT_FALSE(popup.hideTimer().isActive()) << "the pop-up stays while the question is open";
    EXPECT_EQ(confirmed.count(), 0);
    buttonNamed(box, "&Delete")->click();
    EXPECT_EQ(confirmed.count(), 1);
    closeQuestions();
}
