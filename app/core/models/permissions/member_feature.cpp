#include "models/permissions/member_feature.h"

MemberFeature::MemberFeature(QString key, QString label, std::optional<QString> parentKey)
    : m_key(std::move(key)), m_label(std::move(label)), m_parentKey(std::move(parentKey))
{
}

const QList<MemberFeature> &MemberFeature::all()
{
    static const QList<MemberFeature> features = [] {
        const auto feature = [](const char *key, const char *label, const char *parent = nullptr) {
            return MemberFeature(QString::fromUtf8(key), QString::fromUtf8(label),
                                 parent ? std::optional<QString>(QString::fromUtf8(parent)) : std::nullopt);
        };
        return QList<MemberFeature>{
            feature("chat.view", "Chat: apertura e lettura"),
            feature("chat.send", "Chat: messaggi, allegati e gruppi", "chat.view"),
            feature("board.view", "Bacheca: lettura"),
            feature("board.publish", "Bacheca: pubblicazione", "board.view"),
            feature("calendar.view", "Calendario: visualizzazione"),
            feature("calendar.edit", "Calendario: modifica appuntamenti", "calendar.view"),
            feature("calendar.manage", "Calendario: collegamenti esterni", "calendar.view"),
            feature("statistics.view", "Statistiche"),
            feature("tickets.view", "Ticket: visualizzazione"),
            feature("tickets.edit", "Ticket: gestione e assegnazione", "tickets.view"),
            feature("tickets.accounts", "Self Ticketing: gestione account clienti", "tickets.view"),
            feature("materials.view", "Richieste materiale: visualizzazione"),
            feature("materials.edit", "Richieste materiale: inserimento e gestione", "materials.view"),
            feature("contracts.view", "Assistenza: contratti e controlli"),
            feature("contracts.edit", "Assistenza: modifica contratti e controlli", "contracts.view"),
            feature("import", "Importazione dati"),
            feature("company.manage", "Impostazioni aziendali"),
            feature("servers.manage", "Chiave azienda e Server"),
            feature("audit.view", "Registro attività (Log)"),
        };
    }();
    return features;
}

const MemberFeature *MemberFeature::find(const QString &key)
{
    for (const MemberFeature &feature : all()) {
        if (feature.key() == key)
            return &feature;
    }
    return nullptr;
}
