// The login window's artwork is the client's first impression, and the web
// engine's start-up (loading its context, starting its web and network
// processes, creating views) takes longer than drawing it. So views are
// created only after the windows on screen have shown their first frame:
// a top level's first draw queues an idle callback, which runs after GTK's
// drawing of that cycle (idle priority is below redraw priority); the
// display is flushed there and the waiting views start.

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/web_engine.h"

namespace kavo::gtk {

namespace {

// However the first frame goes (a window hidden before it ever drew, a
// display that never exposes it), the page does not wait longer than this.
constexpr guint kFirstFrameWaitMs = 3000;

struct DrawnNote {
    WindowHandle window;
};

gboolean FrameFlushedThunk(gpointer data) {
    auto* note = static_cast<DrawnNote*>(data);
    Guarded("first frame flushed", [&] {
        GtkPlatform* p = CurrentPlatform();
        if (!p) return;
        if (NativeWindow* w = p->FindAlive(note->window)) w->drawn = true;
        p->CheckFirstFrameShown(false);
    });
    delete note;
    return G_SOURCE_REMOVE;
}

gboolean FirstFrameTimeoutThunk(gpointer) {
    Guarded("first frame timeout", [&] {
        if (GtkPlatform* p = CurrentPlatform()) p->CheckFirstFrameShown(true);
    });
    return G_SOURCE_REMOVE;
}

}  // namespace

BrowserContext& GtkPlatform::Browsers() {
    if (!m_browsers) {
        LoadWebEngine();
        m_browsers = std::make_unique<BrowserContext>(*this);
    }
    return *m_browsers;
}

void GtkPlatform::WhenFirstFrameShown(std::function<void()> start) {
    if (m_firstFrameShown) {
        start();
        return;
    }
    m_waitingForFirstFrame.push_back(std::move(start));
    if (!m_firstFrameTimer)
        m_firstFrameTimer.Reset(g_timeout_add(kFirstFrameWaitMs, FirstFrameTimeoutThunk, nullptr));
}

void GtkPlatform::NoteToplevelDrawn(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->drawnQueued) return;
    w->drawnQueued = true;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, FrameFlushedThunk, new DrawnNote{window}, nullptr);
}

void GtkPlatform::CheckFirstFrameShown(bool giveUp) {
    if (giveUp) m_firstFrameTimer.Release();  // it has ended itself
    if (m_firstFrameShown) return;
    if (!giveUp) {
        bool anyDrawn = false;
        for (auto& entry : Records()) {
            NativeWindow& w = Of(*entry.second);
            if (!w.window || !w.gtkShown) continue;
            if (!w.drawn) return;
            anyDrawn = true;
        }
        if (!anyDrawn) return;
    }
    m_firstFrameShown = true;
    m_firstFrameTimer.Reset();
    gdk_display_flush(gdk_display_get_default());
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_waitingForFirstFrame);
    for (auto& start : waiting) start();
}

void GtkPlatform::ReplaceChildWidget(WindowHandle child, GtkWidget* widget) {
    NativeWindow* w = FindAlive(child);
    if (!w || !w->isChild()) return;
    if (GtkWidget* old = w->area) {
        SetHandleOfWidget(old, nullptr);
        gtk_widget_destroy(old);
        w->area = nullptr;
    }
    BuildChild(*w, widget);
}

}  // namespace kavo::gtk
