/*
 * Starts one TDeliveryThread per port and runs a local event loop on the main thread until every
 * thread's finished signal has been handled, then gathers one TDeviceResult per port in the order
 * of the ports. Two timers drive what is shown. The live timer redraws the terminal block every
 * 250 ms or, without a terminal, prints each new stage. The plain timer runs only without a
 * terminal and prints every unfinished device's line. The interrupt's signal cancels every thread
 * while the loop runs.
 */
#include "cli/Deliveries.h"

#include "base/Interrupt.h"
#include "cli/CliTexts.h"
#include "cli/Console.h"
#include "cli/DeliveryThread.h"
#include "cli/Progress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

using CliTexts::TCliText;

namespace Deliveries {

namespace {

constexpr int LiveIntervalMs = 250; // a terminal's lines are redrawn this often

// The widest port name, so that the port column lines up in progress and summary lines; an empty
// list gives 0.
int portWidth(const QStringList& ports)
{
    int width = 0;
    for (const QString& port : ports)
        width = qMax(width, int(port.size()));
    return width;
}

// One device as the monitor follows it.
struct TFollowed
{
    // Held by pointer because a QThread, being a QObject, cannot be moved, while TFollowed is
    // moved into the vector.
    std::unique_ptr<TDeliveryThread> Thread;
    TRateMeter Rate;
    QString PrintedStage;
    // Set once its finished signal is handled: no more stage or plain lines for it, and it counts
    // towards ended.
    bool Ended = false;
};

} // namespace

QList<TDeviceResult> Run(const QStringList& ports, const TUploadSettings& settings, int language,
                         const TPreparedList& list, TConsole& console, TInterrupt& interrupt)
{
    const int width = portWidth(ports);
    std::vector<TFollowed> devices;
    for (const QString& port : ports) {
        TFollowed followed;
        followed.Thread = std::make_unique<TDeliveryThread>(port, settings, language, list);
        devices.push_back(std::move(followed));
    }

    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    int ended = 0;
    // Each call feeds every rate meter with the clock's milliseconds and the bytes sent so far, so
    // each rate comes from the calls' own timing.
    const auto lines = [&] {
        QStringList shown;
        for (TFollowed& device : devices) {
            const TDeviceState state = device.Thread->State();
            device.Rate.Add(clock.elapsed(), state.PayloadSent);
            shown << Progress::DeviceLine(language, state, device.Rate.BytesPerSecond(), width);
        }
        return shown;
    };
    const auto stageLines = [&] {
        // Without a terminal: each device's new stage, once.
        for (TFollowed& device : devices) {
            const TDeviceState state = device.Thread->State();
            // A stage is printed only when its text changes: the same stage seen on ten ticks
            // prints once.
            if (device.Ended || !state.HasStage || state.StageText == device.PrintedStage)
                continue;
            device.PrintedStage = state.StageText;
            console.Line(QStringLiteral("%1  %2").arg(device.Thread->Port().leftJustified(width), state.StageText));
        }
    };

    QTimer live;
    live.setInterval(LiveIntervalMs);
    QObject::connect(&live, &QTimer::timeout, &loop, [&] {
        if (console.IsLive())
            console.Live(lines());
        else
            stageLines();
    });
    QTimer plain;
    plain.setInterval(Progress::PlainLineIntervalMs);
    QObject::connect(&plain, &QTimer::timeout, &loop, [&] {
        const QStringList shown = lines();
        // Index i matches devices because lines() builds one line per device, in the same order.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (!devices.at(size_t(i)).Ended)
                console.Line(shown.at(i));
        }
    });

    for (TFollowed& device : devices) {
        TDeliveryThread* thread = device.Thread.get();
        // The signal comes from the delivery's thread; with the loop as context the slot runs on
        // the main thread, inside the loop.
        QObject::connect(thread, &QThread::finished, &loop, [&, thread] {
            for (TFollowed& d : devices) {
                // Ended guards against counting a device twice should its finished signal be
                // handled again.
                if (d.Thread.get() != thread || d.Ended)
                    continue;
                // Without a terminal, its last stage is told before it counts as ended.
                if (!console.IsLive())
                    stageLines();
                d.Ended = true;
                ++ended;
                // Read after finished, when run has already stored the outcome.
                const TUploadOutcome outcome = thread->Outcome();
                if (outcome.Result != TUploadOutcome::Succeeded)
                    console.Error(QStringLiteral("%1: %2").arg(thread->Port(), outcome.Message.In(language)));
            }
            if (ended == int(devices.size()))
                loop.quit();
        });
    }
    // Kept to disconnect after the loop: the slot captures devices by reference, and devices goes
    // out of scope on return.
    const QMetaObject::Connection cancelAll = QObject::connect(&interrupt, &TInterrupt::Interrupted, &loop, [&] {
        for (TFollowed& device : devices)
            device.Thread->Cancel();
    });

    // Started only after every connection is made, so no finished signal can be missed.
    for (TFollowed& device : devices)
        device.Thread->start();
    live.start();
    if (!console.IsLive())
        plain.start();
    // With no ports nothing would ever quit the loop, so it is not entered.
    if (!devices.empty())
        loop.exec();
    live.stop();
    plain.stop();
    QObject::disconnect(cancelAll);
    // A last redraw shows every device's final state; KeepLive then leaves the block on the
    // screen, and the summary goes below it.
    if (console.IsLive())
        console.Live(lines());
    console.KeepLive();

    QList<TDeviceResult> results;
    for (TFollowed& device : devices) {
        device.Thread->wait();
        const TDeviceState state = device.Thread->State();
        TDeviceResult result;
        result.Port = device.Thread->Port();
        result.Outcome = device.Thread->Outcome();
        result.PayloadSent = state.PayloadSent;
        // The total comes from the list, the same for every device, not from the thread's state.
        result.PayloadTotal = list.TotalBytes();
        result.ElapsedMs = device.Thread->ElapsedMs();
        results << result;
    }
    return results;
}

QString SummaryLine(int language, const TDeviceResult& result, int portWidth)
{
    QString outcome;
    switch (result.Outcome.Result) {
    case TUploadOutcome::Succeeded:
        outcome = Languages::StageText(language, Languages::Stage::Success);
        break;
    case TUploadOutcome::Cancelled:
        outcome = CliTexts::Text(language, TCliText::ResultCancelled);
        break;
    case TUploadOutcome::Failed:
    // A declined upload is shown as failed, the same as a failed one.
    case TUploadOutcome::Declined:
        outcome = CliTexts::Text(language, TCliText::ResultFailed);
        break;
    }
    return QStringLiteral("  %1  %2  %3  %4")
        .arg(result.Port.leftJustified(portWidth), outcome,
             CliTexts::Text(language, TCliText::Bytes,
                            {Progress::Count(result.PayloadSent), Progress::Count(result.PayloadTotal)}),
             Progress::Seconds(language, double(result.ElapsedMs) / 1000.0));
}

} // namespace Deliveries
