// The clipboard in MIME formats and files dropped onto windows.

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <map>
#include <memory>
#include <mutex>

#include "platform/qt/internal_qt.h"

namespace pv::platform {
namespace detail {
namespace {

// A picture offered in several formats whose bytes are made on request.
class LazyImageData : public QMimeData {
public:
    LazyImageData(const std::vector<std::string>& formats, ClipboardProvider provide)
        : provide_(std::move(provide)) {
        for (const std::string& f : formats) formats_ << QString::fromStdString(f);
    }
    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString& format) const override { return formats_.contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (!formats_.contains(format) || !provide_) return {};
        auto it = made_.find(format);
        if (it == made_.end()) {
            const std::vector<uint8_t> bytes = provide_(format.toStdString());
            it = made_.emplace(format, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                   qsizetype(bytes.size())))
                     .first;
        }
        if (it->second.isEmpty()) return {};
        return it->second;
    }

private:
    QStringList formats_;
    ClipboardProvider provide_;
    mutable std::map<QString, QByteArray> made_;
};

std::vector<std::string> LocalPaths(const QMimeData* m) {
    std::vector<std::string> out;
    if (!m || !m->hasUrls()) return out;
    for (const QUrl& u : m->urls())
        if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdString());
    return out;
}

// Accepts drags of local files over its window and hands drops to the handler.
class DropFilter : public QObject {
public:
    explicit DropFilter(FileDropFn fn, QObject* parent) : QObject(parent), fn_(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(e);
            if (LocalPaths(d->mimeData()).empty()) return false;
            d->setDropAction(Qt::CopyAction);
            d->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            const std::vector<std::string> paths = LocalPaths(d->mimeData());
            if (paths.empty()) return false;
            d->setDropAction(Qt::CopyAction);
            d->accept();
            if (fn_) fn_(paths);
            return true;
        }
        default: return false;
        }
    }

private:
    FileDropFn fn_;
};

// The client area takes the drops (the frame only draws the border).
QWidget* DropTarget(Object& obj) { return obj.widget.data(); }

}  // namespace
}  // namespace detail

using namespace detail;

bool ClipboardOfferImage(const std::vector<std::string>& formats, ClipboardProvider provide) {
    if (formats.empty()) return false;
    return OnUi(false, [&] {
        QClipboard* cb = QGuiApplication::clipboard();
        if (!cb) return false;
        // setMimeData replaces the whole content: nothing of the last owner stays.
        cb->setMimeData(new LazyImageData(formats, std::move(provide)));
        return true;
    });
}

bool ClipboardGetImageBytes(const std::vector<std::string>& formats, std::string& format,
                            std::vector<uint8_t>& bytes) {
    return OnUi(false, [&] {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        if (!m) return false;
        const QStringList held = m->formats();
        for (const std::string& f : formats) {
            const QString q = QString::fromStdString(f);
            if (!held.contains(q)) continue;
            const QByteArray b = m->data(q);
            if (b.isEmpty()) continue;
            bytes.assign(reinterpret_cast<const uint8_t*>(b.constData()),
                         reinterpret_cast<const uint8_t*>(b.constData()) + b.size());
            format = f;
            return true;
        }
        if (!m->hasImage()) return false;
        const QImage img = qvariant_cast<QImage>(m->imageData());
        if (img.isNull()) return false;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!img.save(&buffer, "PNG", 100)) return false;
        bytes.assign(reinterpret_cast<const uint8_t*>(png.constData()),
                     reinterpret_cast<const uint8_t*>(png.constData()) + png.size());
        format = "image/png";
        return true;
    });
}

std::vector<std::string> ClipboardFormats() {
    std::vector<std::string> out;
    RunOnUi([&] {
        if (const QMimeData* m = QGuiApplication::clipboard()->mimeData())
            for (const QString& f : m->formats()) out.push_back(f.toStdString());
    });
    return out;
}

bool SetFileDropHandler(Handle window, FileDropFn fn) {
    return OnUi(false, [&] {
        auto obj = FindKind(window, ObjKind::Window);
        if (!obj) return false;
        QWidget* target = DropTarget(*obj);
        if (!target) return false;
        for (DropFilter* old : target->findChildren<DropFilter*>(QString(), Qt::FindDirectChildrenOnly)) {
            target->removeEventFilter(old);
            old->deleteLater();
        }
        target->setAcceptDrops(bool(fn));
        if (fn) target->installEventFilter(new DropFilter(std::move(fn), target));
        return true;
    });
}

bool InjectFileDrop(Handle window, const std::vector<std::string>& paths) {
    return OnUi(false, [&] {
        auto obj = FindKind(window, ObjKind::Window);
        if (!obj) return false;
        QWidget* target = DropTarget(*obj);
        if (!target || !target->acceptDrops()) return false;
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
        data.setUrls(urls);
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    });
}

}  // namespace pv::platform
