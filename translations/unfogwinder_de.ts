<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>StatusItemController</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Preparation failed</source>
        <translation>Vorbereitung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Decryption failed</source>
        <translation>Entschlüsselung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Finalization failed</source>
        <translation>Abschluss fehlgeschlagen</translation>
    </message>
    <message>
        <source>No write access to location</source>
        <translation>Kein Schreibzugriff auf den Ort</translation>
    </message>
    <message>
        <source>App upgrade needed (or file corrupted)</source>
        <translation>Neuere App-Version nötig (oder Datei beschädigt)</translation>
    </message>
    <message>
        <source>Unsafe item refused</source>
        <translation>Unsicheres Objekt abgelehnt</translation>
    </message>
    <message>
        <source>Not enough disk space</source>
        <translation>Nicht genügend Speicherplatz</translation>
    </message>
    <message>
        <source>Unable to write item</source>
        <translation>Objekt kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>No file supplied</source>
        <translation>Keine Datei angegeben</translation>
    </message>
    <message>
        <source>File does not exist</source>
        <translation>Datei existiert nicht</translation>
    </message>
    <message>
        <source>Some file(s) do not exist</source>
        <translation>Einige Dateien existieren nicht</translation>
    </message>
    <message>
        <source>Files not in same folder</source>
        <translation>Dateien nicht im selben Ordner</translation>
    </message>
    <message>
        <source>Unable to calculate size</source>
        <translation>Größe kann nicht berechnet werden</translation>
    </message>
    <message>
        <source>Decrypt File…</source>
        <translation>Datei entschlüsseln …</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Hilfe und Support</translation>
    </message>
    <message>
        <source>About Unfogwinder</source>
        <translation>Über Unfogwinder</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Quit Unfogwinder</source>
        <translation>Unfogwinder beenden</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>Encryption Not Supported</source>
        <translation>Verschlüsselung nicht unterstützt</translation>
    </message>
    <message>
        <source>Unfogwinder does not support the encryption of files. It can only decrypt encrypted files created by Fogwinder (.fogwound files).</source>
        <translation>Unfogwinder kann keine Dateien verschlüsseln. Es entschlüsselt nur von Fogwinder verschlüsselte Dateien (.fogwound-Dateien).</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Select a Folder in Which to Save Decrypted Data</source>
        <translation>Ordner für die entschlüsselten Daten auswählen</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>In Progress (0%)</source>
        <translation>In Arbeit (0 %)</translation>
    </message>
    <message>
        <source>In Progress (%1%)</source>
        <translation>In Arbeit (%1 %)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Wird abgebrochen …</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Unfogwinder — %1</source>
        <translation>Unfogwinder — %1</translation>
    </message>
    <message>
        <source>Wrong password — try again</source>
        <translation>Falsches Passwort — bitte erneut versuchen</translation>
    </message>
    <message>
        <source>Decrypting %1 — %2 %</source>
        <translation>%1 wird entschlüsselt — %2 %</translation>
    </message>
    <message>
        <source>Decryption of %1 cancelled</source>
        <translation>Entschlüsselung von %1 abgebrochen</translation>
    </message>
    <message>
        <source>Decrypted %1</source>
        <translation>%1 entschlüsselt</translation>
    </message>
    <message>
        <source>Cancelling decryption of %1…</source>
        <translation>Entschlüsselung von %1 wird abgebrochen …</translation>
    </message>
    <message>
        <source>The folder “%1” cannot be written to. Select a Folder in Which to Save Decrypted Data</source>
        <translation>In den Ordner „%1“ kann nicht geschrieben werden. Ordner für die entschlüsselten Daten auswählen</translation>
    </message>
</context>
<context>
    <name>ufw::AboutDialog</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Decrypts .fogwound files made by Fogwinder.</source>
        <translation>Entschlüsselt .fogwound-Dateien, die Fogwinder erstellt hat.</translation>
    </message>
    <message>
        <source>Built with:</source>
        <translation>Erstellt mit:</translation>
    </message>
    <message>
        <source>About Unfogwinder</source>
        <translation>Über Unfogwinder</translation>
    </message>
    <message>
        <source>Copyright © The Unfogwinder developers</source>
        <translation>Copyright © Die Unfogwinder-Entwickler</translation>
    </message>
    <message>
        <source>Free software under the %1.</source>
        <translation>Freie Software unter der %1.</translation>
    </message>
    <message>
        <source>MIT licence</source>
        <translation>MIT-Lizenz</translation>
    </message>
</context>
<context>
    <name>ufw::AddNewFolderRowViewController</name>
    <message>
        <source>Add a folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
</context>
<context>
    <name>ufw::DecryptViewController</name>
    <message>
        <source>Enter the password:</source>
        <translation>Passwort eingeben:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Caps Lock is on</source>
        <translation>Feststelltaste ist aktiv</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Decrypt</source>
        <translation>Entschlüsseln</translation>
    </message>
</context>
<context>
    <name>ufw::DesktopNotifier</name>
    <message>
        <source>Decrypted “%1”</source>
        <translation>„%1“ entschlüsselt</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Gespeichert als %1</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
    <message>
        <source>“%1” not decrypted</source>
        <translation>„%1“ nicht entschlüsselt</translation>
    </message>
</context>
<context>
    <name>ufw::FirstLaunchViewController</name>
    <message>
        <source>Unfogwinder is here!</source>
        <translation>Unfogwinder ist da!</translation>
    </message>
</context>
<context>
    <name>ufw::FolderChooserDialog</name>
    <message>
        <source>Select a Folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Folders of the system, such as /tmp, /var, /srv and /usr, are greyed out: decrypted data is saved only into your own folders, such as those in your home folder, and onto other disks.</source>
        <translation>Ordner des Systems wie /tmp, /var, /srv und /usr sind ausgegraut: Entschlüsselte Daten werden nur in Ihren eigenen Ordnern gespeichert, etwa in Ihrem persönlichen Ordner, und auf anderen Datenträgern.</translation>
    </message>
    <message>
        <source>“%1” cannot be chosen: it is a folder of the system. Choose one of your own folders.</source>
        <translation>„%1“ kann nicht gewählt werden: Es ist ein Ordner des Systems. Wählen Sie einen Ihrer eigenen Ordner.</translation>
    </message>
    <message>
        <source>“%1” holds other folders and disks: choose a folder inside it.</source>
        <translation>„%1“ enthält andere Ordner und Datenträger: Wählen Sie einen Ordner darin.</translation>
    </message>
</context>
<context>
    <name>ufw::FolderRowViewController</name>
    <message>
        <source>Remove this folder</source>
        <translation>Diesen Ordner entfernen</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
</context>
<context>
    <name>ufw::HelpSheet</name>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>ufw::PreferencesWindow</name>
    <message>
        <source>Unfogwinder Preferences</source>
        <translation>Unfogwinder-Einstellungen</translation>
    </message>
    <message>
        <source>Launch Unfogwinder at login</source>
        <translation>Unfogwinder bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Delete original items after encryption</source>
        <translation>Originale nach der Verschlüsselung löschen</translation>
    </message>
    <message>
        <source>Be very careful: the originals cannot be brought back.</source>
        <translation>Vorsicht: Die Originale lassen sich nicht wiederherstellen.</translation>
    </message>
    <message>
        <source>Only move them to the Trash</source>
        <translation>Nur in den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Delete the .fogwound file after successful decryption</source>
        <translation>Die .fogwound-Datei nach erfolgreicher Entschlüsselung löschen</translation>
    </message>
    <message>
        <source>Move it to the Trash instead of deleting it</source>
        <translation>In den Papierkorb verschieben statt zu löschen</translation>
    </message>
    <message>
        <source>Always ask where to save decrypted data</source>
        <translation>Immer fragen, wo entschlüsselte Daten gespeichert werden</translation>
    </message>
    <message>
        <source>Save it into the folder of the encrypted file, when granted below</source>
        <translation>Im Ordner der verschlüsselten Datei speichern, wenn unten freigegeben</translation>
    </message>
    <message>
        <source>Why only these folders?</source>
        <translation>Warum nur diese Ordner?</translation>
    </message>
    <message>
        <source>Folders granted to Unfogwinder:</source>
        <translation>Für Unfogwinder freigegebene Ordner:</translation>
    </message>
    <message>
        <source>Fogwinder can write encrypted files only into folders that you have given it. Add a folder to the list, and Fogwinder puts the .fogwound file next to the originals.</source>
        <translation>Fogwinder schreibt verschlüsselte Dateien nur in Ordner, die Sie ihm freigegeben haben. Fügen Sie einen Ordner zur Liste hinzu, und Fogwinder legt die .fogwound-Datei neben die Originale.</translation>
    </message>
    <message>
        <source>Granted folders</source>
        <translation>Freigegebene Ordner</translation>
    </message>
    <message>
        <source>Unfogwinder saves decrypted data next to the encrypted file only inside the folders in this list, and inside the folders within them. Add the folders where you keep your .fogwound files; for files anywhere else, Unfogwinder asks you where to save.

If you choose “Always ask” and close this window, the list is cleared.</source>
        <translation>Unfogwinder speichert entschlüsselte Daten nur in den Ordnern dieser Liste und in den Ordnern darin neben der verschlüsselten Datei. Fügen Sie die Ordner hinzu, in denen Sie Ihre .fogwound-Dateien aufbewahren; bei Dateien anderswo fragt Unfogwinder, wo gespeichert werden soll.

Wenn Sie „Immer fragen“ wählen und dieses Fenster schließen, wird die Liste geleert.</translation>
    </message>
</context>
<context>
    <name>ufw::PreferencesWindowController</name>
    <message>
        <source>Location of decrypted data:</source>
        <translation>Speicherort entschlüsselter Daten:</translation>
    </message>
    <message>
        <source>Unfogwinder could not be removed from the programs that start at login.</source>
        <translation>Unfogwinder konnte nicht aus den Programmen entfernt werden, die bei der Anmeldung starten.</translation>
    </message>
    <message>
        <source>The autostart entry %1 could not be removed.</source>
        <translation>Der Autostart-Eintrag %1 konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Unfogwinder could not be set to start at login.</source>
        <translation>Unfogwinder konnte nicht für den Start bei der Anmeldung eingerichtet werden.</translation>
    </message>
    <message>
        <source>Its login launcher (unfogwinder-launch-at-login) was not found.</source>
        <translation>Sein Anmeldestarter (unfogwinder-launch-at-login) wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Its login launcher was not found at %1.</source>
        <translation>Sein Anmeldestarter wurde nicht unter %1 gefunden.</translation>
    </message>
    <message>
        <source>The autostart entry %1 could not be written.</source>
        <translation>Der Autostart-Eintrag %1 konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>Start bei der Anmeldung</translation>
    </message>
</context>
<context>
    <name>ufw::QtStatusItemPlatform</name>
    <message>
        <source>Decrypt File</source>
        <translation>Datei entschlüsseln</translation>
    </message>
    <message>
        <source>Fogwinder files (*.fogwound);;All files (*)</source>
        <translation>Fogwinder-Dateien (*.fogwound);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>ufw::QuestionButton</name>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
</context>
</TS>
