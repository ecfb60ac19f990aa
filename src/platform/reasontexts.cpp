#include "platform/reasontexts.h"

#include "platform/windows1250.h"

namespace Platform {

namespace {

// UTF-8 in the source, as the program's other Czech texts.
const char* sentence(Reason reason)
{
    switch (reason) {
    case Reason::NoHostName:
        return "není nastaven název serveru";
    case Reason::NoPort:
        return "pro server %1 není nastaven port";
    case Reason::ResolveFailed:
        return "název serveru %1 nelze převést na adresu; chyba systému: %2";
    case Reason::NoAddress:
        return "název serveru nemá žádnou adresu";
    case Reason::ConnectFailed:
        return "nelze se připojit k serveru %1; chyba systému: %2";
    case Reason::TlsSetupFailed:
        return "zabezpečené spojení nelze připravit; chyba systému: %1";
    case Reason::TrustedCertificatesUnreadable:
        return "důvěryhodné certifikáty ze souboru %1 nelze načíst; chyba systému: %2";
    case Reason::CertificateRejected:
        return "certifikát serveru %1 nelze ověřit; chyba systému: %2 (%3)";
    case Reason::CertificateFinding:
        return "očekávaný název %1";
    case Reason::CertificateIssued:
        return "vydán pro %1; vydal %2; platný od %3 do %4";
    case Reason::CertificateMissing:
        return "server neposlal žádný certifikát";
    case Reason::HandshakeNoAnswer:
        return "server %1 neodpověděl při navazování zabezpečeného spojení";
    case Reason::HandshakeClosed:
        return "server %1 ukončil spojení při navazování zabezpečeného spojení";
    case Reason::HandshakeFailed:
        return "zabezpečené spojení se serverem %1 nelze navázat; chyba systému: %2";
    case Reason::WaitFailed:
        return "čekání na server %1 selhalo; chyba systému: %2";
    case Reason::ConnectionClosed:
        return "spojení se serverem %1 bylo přerušeno, server je ukončil";
    case Reason::ConnectionClosedWithoutNotify:
        return "spojení se serverem %1 bylo přerušeno, server je ukončil bez ohlášení";
    case Reason::ConnectionDropped:
        return "spojení se serverem %1 bylo přerušeno; chyba systému: %2";
    case Reason::ReceiveFailed:
        return "příjem dat ze serveru %1 selhal; chyba systému: %2";
    case Reason::SendFailed:
        return "odesílání dat na server %1 selhalo; chyba systému: %2";
    case Reason::ReceiveTimeout:
        return "server %1 neodpovídá déle než %2 s";
    case Reason::SendTimeout:
        return "server %1 nepřijímá data déle než %2 s";
    case Reason::NotConnected:
        return "spojení se serverem není navázáno";
    case Reason::ReplyNotPop3:
        return "odpověď serveru neodpovídá protokolu POP3";
    case Reason::ReplyNotSmtp:
        return "odpověď serveru neodpovídá protokolu SMTP";
    case Reason::ReplyCodeChanged:
        return "server změnil kód odpovědi uprostřed jedné odpovědi";
    case Reason::ReplyTooManyLines:
        return "odpověď serveru má příliš mnoho řádků";
    case Reason::ReplyLineTooLong:
        return "server poslal řádek odpovědi delší než %1 bajtů";
    case Reason::CapabilitiesWithoutEnd:
        return "seznam schopností serveru nemá konec";
    case Reason::StatWithoutCount:
        return "odpověď serveru na příkaz STAT neuvádí počet zpráv";
    case Reason::ListingTooLong:
        return "výpis %1 je delší než počet zpráv ve schránce";
    case Reason::MessageTooLarge:
        return "zpráva je větší, než je dovoleno";
    case Reason::RefusedConnection:
        return "server odmítl spojení";
    case Reason::RefusedUserName:
        return "server odmítl uživatelské jméno";
    case Reason::RefusedLogin:
        return "server odmítl přihlášení";
    case Reason::RefusedSender:
        return "server odmítl odesílatele";
    case Reason::RefusedRecipient:
        return "server odmítl adresáta";
    case Reason::RefusedMessage:
        return "server odmítl zprávu";
    case Reason::RefusedHelo:
        return "server odmítl příkaz HELO";
    case Reason::RefusedAuthLogin:
        return "server odmítl příkaz AUTH LOGIN";
    case Reason::RefusedReset:
        return "server odmítl příkaz RSET";
    case Reason::RefusedQuit:
        return "server odmítl příkaz QUIT";
    case Reason::RefusedStat:
        return "server odmítl příkaz STAT";
    case Reason::RefusedDelete:
        return "server odmítl smazat zprávu (příkaz DELE)";
    case Reason::RefusedRetrievals:
        return "server %1× za sebou odmítl vydat zprávu";
    case Reason::ComposeFailed:
        return "zprávu nelze sestavit";
    case Reason::AttachmentUnreadable:
        return "přílohu %1 nelze přečíst; chyba systému: %2";
    case Reason::AttachmentGrew:
        return "příloha %1 se během odesílání zvětšila";
    case Reason::AttachmentShrank:
        return "příloha %1 skončila během odesílání po %2 z %3 bajtů";
    case Reason::AttachmentRewritten:
        return "příloha %1 byla během odesílání přepsána";
    case Reason::ReceivedMessageUnstorable:
        return "přijatou zprávu nelze uložit";
    case Reason::ReceivedMessageUnwritable:
        return "přijatou zprávu nelze uložit; chyba systému: %1";
    case Reason::ReceivedMessageUnreadable:
        return "přijatou zprávu nelze přečíst";
    case Reason::FileNotCreated:
        return "v adresáři %1 nelze vytvořit soubor; chyba systému: %2";
    case Reason::ReceivedFileUnwritable:
        return "přijatý soubor %1 nelze zapsat; chyba systému: %2";
    case Reason::ReceivedFileUnsaved:
        return "přijatý soubor %1 nelze uložit; chyba systému: %2";
    case Reason::NameRefused:
        return "systém souborů odmítá jméno %1; chyba systému: %2";
    case Reason::FolderNotCreated:
        return "složku %1 nelze vytvořit; chyba systému: %2";
    case Reason::FileUnwritable:
        return "soubor %1 nelze zapsat; chyba systému: %2";
    case Reason::JournalUnwritable:
        return "deník %1 nelze zapsat; chyba systému: %2";
    case Reason::TrafficLogUnopenable:
        return "záznam komunikace %1 nelze otevřít; chyba systému: %2";
    case Reason::HashFailed:
        return "kontrolní součet SHA-256 nelze spočítat";
    case Reason::KeyDirectoryNotCreated:
        return "adresář pro soubor s klíčem hesla %1 nelze vytvořit";
    case Reason::KeyFileUnwritable:
        return "soubor s klíčem hesla %1 nelze zapsat; chyba systému: %2";
    case Reason::KeyFileNotAKey:
        return "soubor %1 neobsahuje klíč hesla";
    case Reason::KeyLockUnavailable:
        return "zámek klíče hesla %1 nelze vytvořit";
    case Reason::NoRandomNumbers:
        return "systém neposkytl náhodná čísla pro klíč hesla";
    case Reason::CipherFailed:
        return "heslo nelze zašifrovat";
    case Reason::KeyringKeyUnusable:
        return "klíč hesla v klíčence nelze použít: %1";
    case Reason::KeyringLocked:
        return "klíčenka je zamčená";
    case Reason::KeyringNoAnswer:
        return "klíčenka neodpověděla do %1 s";
    case Reason::KeyringFailed:
        return "klíčenka odmítla; chyba systému: %1";
    case Reason::KeyringKeyVanished:
        return "klíč hesla z klíčenky zmizel";
    case Reason::KeyringEntryNotAKey:
        return "položka „%1“ v klíčence neobsahuje klíč";
    case Reason::NoApplicationObject:
        return "chybí objekt aplikace, v němž by se čekalo na klíčenku";
    case Reason::NoSessionBus:
        return "sběrnice sezení není dostupná; chyba systému: %1";
    case Reason::NoKeyringService:
        return "na sběrnici sezení neběží žádná klíčenka";
    case Reason::KeyringInPasswordReason:
        return "klíčenka: %1";
    case Reason::NoKeyOpensPassword:
        return "heslo neotevře žádný zdejší klíč: uložil je jiný uživatel nebo jiný počítač, "
               "nebo je poškozené";
    case Reason::KeyringUnattended:
        return "klíčenka je zamčená nebo neběží a služba bez přihlášeného uživatele ji "
               "neodemkne; uložte heslo s klíčem v souboru příkazem: "
               "lumomail-cli login --no-keyring";
    case Reason::Unknown:
        return "neznámá chyba";
    }
    return "";
}

} // namespace

QString reasonSentence(Reason reason)
{
    return QString::fromUtf8(sentence(reason));
}

QByteArray reasonText(Reason reason)
{
    return windows1250(sentence(reason));
}

} // namespace Platform
