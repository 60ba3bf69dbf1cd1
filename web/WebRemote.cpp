/*
 * Carries the remote control's requests to the main window, App's players and App's effects
 * database. The window and App are looked up anew on each call and may be absent; then the call
 * does nothing, or returns false or an empty list.
 */
#include "web/WebRemote.h"

#include "core/AppUnit.h"

namespace {

class TAppWebRemote : public IWebRemote {
public:
    bool PlayButtonClick(int fromId, bool manually) override
    {
        IMainForm* form = appMainForm();
        return form && form->PlayButtonClick(fromId, manually);
    }
    void mytoast(const QString& text) override
    {
        if (IMainForm* form = appMainForm())
            form->showToast(text);
    }
    void bassPlay(int player, const QString& filename, int id) override
    {
        if (App)
            App->bassPlay(player, filename, id);
    }
    void bassSetVol(int player, float volume, int fadeMs) override
    {
        if (App)
            App->bassSetVol(player, volume, fadeMs);
    }
    std::vector<TWebFxRow> activeFx() override
    {
        std::vector<TWebFxRow> rows;
        // A closed database gives the same empty list as one without active effects, so the caller
        // cannot tell them apart.
        if (!App || !App->FDConnectionFx.isOpen())
            return rows;
        auto q = App->FDConnectionFx.query(QStringLiteral("select * from fx where active=1"));
        while (q.next())
            rows.push_back({q.text(QStringLiteral("filename")), q.text(QStringLiteral("title")),
                            q.value(QStringLiteral("avatara")).toByteArray()});
        return rows;
    }
};

}  // namespace

std::unique_ptr<IWebRemote> createAppWebRemote() { return std::make_unique<TAppWebRemote>(); }
