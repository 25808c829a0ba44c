/*
 * Moves the job between the registration page and WorkInfo, and from there to the files.
 * CommitWorkRegistration runs the sequence: it saves the selection, lets decideWorkRegistration
 * check the form and question the operator, and calls registerWork only on result 1. The deciding
 * step changes neither the job nor the page; it hands back the texts that the page should show.
 * The remaining functions do the work date arithmetic, restore the job at start-up and send the
 * stations their modes.
 */
#include "server/work/work_info.h"

#include "common/core/count_text.h"
#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/core/utf16_fields.h"
#include "server/link/command_sink.h"
#include "server/shell/data_root.h"
#include "server/shell/message_host.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"
#include "server/work/customer_file.h"
#include "server/work/latest_work_file.h"
#include "server/work/selection_file.h"
#include "server/work/station_selection.h"

#include <QFile>

namespace k6 {

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::array<const QString*, 5> textsOf(const WorkForm& f)
{
    // The order must match the array of stored texts in decideWorkRegistration, which compares the
    // two by index. The pointers are good only while the form exists.
    return { &f.customer, &f.order, &f.product, &f.operatorName, &f.copies };
}

} // namespace

TimeParts timePartsOf(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    return { d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second() };
}

QString groupCopies(QStringView copies)
{
    QString digits = copies.toString();
    // Separators in the wrong place go first, so "12,34" comes back as "1,234".
    digits.remove(u',');
    // Longer texts than the edit takes are left as they are.
    if (digits.size() > 9)
        return digits;
    return groupedDigits(digits);
}

int copiesNumber(QStringView copies)
{
    QString plain = copies.toString();
    // Without this the leading integer of "1,200" would end at the comma and give 1.
    plain.remove(u',');
    return leadingInt(plain);
}

QStringList WorkDateLists::yearItems() const
{
    QStringList items;
    for (int i = 0; i < kYearCount; ++i)
        items.append(QString::number(baseYear + i));
    return items;
}

QStringList WorkDateLists::monthItems()
{
    QStringList items;
    for (int m = 1; m <= 12; ++m)
        items.append(QString::number(m));
    return items;
}

QStringList WorkDateLists::dayItems()
{
    QStringList items;
    for (int d = 1; d <= 31; ++d)
        items.append(QString::number(d));
    return items;
}

WorkDateLists::Indexes WorkDateLists::indexesOf(const QDate& date) const
{
    // With base year 2024, 2040 selects index 9 and 2020 index 0. The date must be valid, because
    // an invalid QDate reports month and day 0, which would give index -1.
    return { qBound(0, date.year() - baseYear, kYearCount - 1), date.month() - 1, date.day() - 1 };
}

WorkDateLists::Indexes WorkDateLists::clamped(Indexes i) const
{
    // Indexes are turned into calendar numbers and back: April with day index 30 means day 31,
    // which is held to 30 and returns as index 29.
    i.day = clampWorkDay(baseYear + i.year, i.month + 1, i.day + 1) - 1;
    return i;
}

int clampWorkDay(int year, int month, int day)
{
    // Day 29 enters this branch as well and comes back unchanged when the year is divisible by 4.
    if (month == 2 && day > 28)
        return year % 4 == 0 ? 29 : 28;
    if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30)
        return 30;
    return day;
}

WorkForm formOf(const WorkInfo& work, int year, int month, int day)
{
    return { work.customer, work.order, work.product, work.operatorName, groupCopies(work.copies),
        year, month, day };
}

CommitOutcome decideWorkRegistration(const WorkInfo& stored, const WorkForm& form, int leavingFlag,
    const StationSelection& selection, MessageHost& host)
{
    CommitOutcome out;
    // Takes the date from the form, so putting the stored texts back does not move the date lists.
    const WorkForm storedTexts = formOf(stored, form.year, form.month, form.day);
    int empty = 0;
    int differing = 0;
    const auto typed = textsOf(form);
    const std::array<const QString*, 5> kept = { &stored.customer, &stored.order, &stored.product,
        &stored.operatorName, &stored.copies };
    // Only the five texts are compared; the work date plays no part in whether the form counts as
    // changed.
    for (int i = 0; i < 5; ++i) {
        if (typed[i]->isEmpty())
            ++empty;
        if (*typed[i] != *kept[i])
            ++differing;
    }
    // An entirely blank form ends quietly with result 0, without a notice or a question.
    if (empty == 5)
        return out;
    if (empty > 0) {
        // With a zero flag a partly filled form only gets a notice and the edits stay as typed.
        // Otherwise the operator is asked, the answer itself becomes the result, and the stored
        // texts are handed back whichever answer it was.
        if (leavingFlag == 0) {
            host.showMessage(text(texts::kUnfilledNotice), kNotice);
            return out;
        }
        out.result = host.ask(text(texts::kAskCorrectUnfilled), kYesNo);
        out.editsToShow = storedTexts;
        return out;
    }
    if (differing == 0)
        return out;
    // Reached only with five filled texts of which at least one is new, so the operator hears
    // about the stations only when there is something to register.
    const QString refusal = commitSelectionRefusal(selection);
    if (!refusal.isEmpty()) {
        host.showMessage(refusal, kNotice);
        return out;
    }
    // Set before the question, so the edit shows the grouped number even when the operator
    // declines.
    out.copiesToShow = groupCopies(form.copies);
    if (host.ask(text(texts::kAskRegisterWork), kYesNo) != kAnswerYes)
        return out;
    out.result = 1;
    return out;
}

void registerWork(WorkInfo& work, const WorkForm& form, const DataRoot& root, const QDateTime& now)
{
    work.customer = form.customer;
    work.order = form.order;
    work.product = form.product;
    work.operatorName = form.operatorName;
    work.copies = form.copies;
    work.workYear = form.year;
    work.workMonth = form.month;
    work.workDay = form.day;
    if (root.customerFolderReady)
        writeCustomerFile(root.customer, work.customer);
    // Set before the latest work file is written, so that the writer receives the complete job.
    work.RegistrationTime = timePartsOf(now);
    if (root.taskRootReady)
        writeLatestWorkFile(latestWorkFilePath(root.task), work);
}

CommitOutcome CommitWorkRegistration(WorkInfo& work, const WorkForm& form, int leavingFlag,
    bool runActive, const StationSelection& selection, const DataRoot& root, const Clock& clock,
    MessageHost& host)
{
    // Returns before the selection file is written, so a commit during a run leaves that file
    // alone too.
    if (runActive)
        return {};
    // Saved ahead of the checks and questions, so the selection is kept even when the registration
    // is refused or declined.
    if (root.settingFolderReady)
        WriteSelectionFile(root.selectionFile(), selection);
    CommitOutcome out = decideWorkRegistration(work, form, leavingFlag, selection, host);
    if (out.result == 1)
        registerWork(work, form, root, clock.localNow());
    return out;
}

bool askEraseWorkForm(MessageHost& host)
{
    return host.ask(text(texts::kAskEraseWorkInput), kYesNo) == kAnswerYes;
}

void sendCurrentModes(
    const StationTable& table, CommandSink& sink, const std::function<void()>& pump)
{
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        // Tested before the pump as well, so stations that are to be sent nothing cost no pump
        // step.
        if (!table[s].connection.connected || table[s].noResponse)
            continue;
        if (pump)
            pump();
        // The pump may have handled a close or a silence mark in between.
        if (table[s].connection.connected && !table[s].noResponse)
            sink.sendMD(s, table[s].modeWord());
    }
}

void restoreWorkInfo(WorkInfo& work, const DataRoot& root)
{
    // Cleared ahead of the folder check, so a Task folder that is not ready or a file that cannot
    // be read leaves the job blank instead of keeping earlier texts.
    work.customer.clear();
    work.order.clear();
    work.product.clear();
    work.operatorName.clear();
    work.copies.clear();
    if (!root.taskRootReady)
        return;
    const QString path = latestWorkFilePath(root.task);
    if (const std::optional<QByteArray> bytes = readRegularFile(path, kLatestWorkReadLimit))
        applyLatestWorkFile(work, *bytes);
}

} // namespace k6
