' A script client of rule 83: creates it by its ProgID, as the host does,
' reads its identity and sends it events with host objects written as
' classes of this script (one field a line: Wine's VBScript takes no lists). Prints what it saw; run-wine-tests.sh compares
' the output with client.expected (a script error prints nothing more).
Option Explicit

Class Items
    Private store
    Private Sub Class_Initialize
        Set store = CreateObject("Scripting.Dictionary")
    End Sub
    Public Function GetItem(key, dflt)
        If store.Exists(key) Then GetItem = store(key) Else GetItem = dflt
    End Function
    Public Sub SetItem(key, value)
        store(key) = value
    End Sub
End Class

Class Database
    Public Statements
    Public LastStatement
    Private Sub Class_Initialize
        Statements = 0
    End Sub
    Public Sub Execute(statement)
        Statements = Statements + 1
        LastStatement = statement
    End Sub
End Class

Class Utente
    Public CodiceAttivita
    Public codicefiscale
    Public Items
End Class

Class Paziente
    Public CodiceRegione
End Class

' A patient whose region the archive cannot give.
Class PazienteGuasto
    Public Property Get CodiceRegione
        Err.Raise 1001, "Archivio", "archivio non disponibile"
    End Property
End Class

Class Prescrizione
    Public Lista
End Class

Class Regole
    Public Utente
    Public Paziente
    Public Prescrizione
    Public DB
    Public Framework
    Public Archivio
    Public Function Variabile(name)
        Variabile = "1"
    End Function
End Class

Class Riga
    Public Tipo
    Public Flag03
    Public Descrizione
    Public CodiceDMR
    Public CodicePrescrizione
    Public Eliminato
    Public MassimaQtPerRicetta
    Public Priorita
    Public TipoAccesso
    Public IgnoraPriorita
    Public LockVisita
    Public Diagnosi
    Public NotaPrescrizione
    Public NotaPrescrizioneFissa
End Class

Function NewRiga(tipo, flag, dmr)
    Dim r
    Set r = New Riga
    r.Tipo = tipo
    r.Flag03 = flag
    r.Descrizione = "Visita " & dmr
    r.CodiceDMR = dmr
    r.CodicePrescrizione = "89.7"
    r.Eliminato = False
    Set NewRiga = r
End Function

Function NewRegole(regione)
    Dim r, u, p, s
    Set r = New Regole
    Set u = New Utente
    u.CodiceAttivita = "F"
    u.codicefiscale = "RSSMRA70A01L736X"
    Set u.Items = New Items
    Set p = New Paziente
    p.CodiceRegione = regione
    Set s = New Prescrizione
    Set s.Lista = CreateObject("Scripting.Dictionary")
    s.Lista.Add NewRiga(2, "0|0||||0", "V0"), 0
    Set r.Utente = u
    Set r.Paziente = p
    Set r.Prescrizione = s
    Set r.DB = New Database
    Set r.Framework = Nothing
    Set r.Archivio = Nothing
    Set NewRegole = r
End Function

Dim rule
Set rule = CreateObject("rglTorvaR83.Regola")
WScript.Echo "ID=" & rule.ID & " (" & TypeName(rule.ID) & ")"
WScript.Echo "Descrizione=" & rule.Descrizione
WScript.Echo "Help=" & rule.Help
WScript.Echo "CodiceRegioneASL=" & rule.CodiceRegioneASL
WScript.Echo "Opzioni=" & rule.Opzioni
WScript.Echo "Default=" & rule.Default & " (" & TypeName(rule.Default) & ")"
WScript.Echo "Versione=" & rule.Versione & " (" & TypeName(rule.Versione) & ")"

Dim regole
Set regole = NewRegole("050")

' init: the archive statement runs once, and the marker stays.
Dim p0(0)
rule.Evento "init", 1, regole, p0
rule.Evento "Init", 2, regole, p0
WScript.Echo "init: statements=" & regole.DB.Statements & " marker=" & _
    regole.Utente.Items.GetItem("RAO.Veneto.Check.1", "") & " statement=" & Left(regole.DB.LastStatement, 24)

' beforeadd of a line of type 1: never checked, even with field 7 "NO".
Dim b(1)
Set b(0) = NewRiga(1, "||||||1|NO", "V1")
b(1) = False
rule.Evento "prescrizione.beforeadd", 1, regole, b
WScript.Echo "beforeadd Tipo 1: rifiuto=" & b(1)

' beforeadd of a residents-only service for a patient of Veneto.
Dim c(1)
Set c(0) = NewRiga(2, "||1", "V2")
c(1) = False
regole.Utente.CodiceAttivita = "M"
rule.Evento "prescrizione.beforeadd", 1, regole, c
WScript.Echo "beforeadd residente: rifiuto=" & c(1)

' The same, when the host cannot say the patient's region: the failure
' stays inside the rule.
Dim guasto
Set guasto = NewRegole("050")
Set guasto.Paziente = New PazienteGuasto
guasto.Utente.CodiceAttivita = "M"
Dim g(1)
Set g(0) = NewRiga(2, "||1", "V3")
g(1) = False
rule.Evento "prescrizione.beforeadd", 1, guasto, g
WScript.Echo "beforeadd host guasto: rifiuto=" & g(1)

' associabili: two "*" services never share a prescription.
Dim a(2)
Set a(0) = NewRiga(2, "||||*", "A1")
Set a(1) = NewRiga(2, "||||*", "A2")
a(2) = True
rule.Evento "prescrizione.associabili", 2, regole, a
WScript.Echo "associabili Non attivo: " & a(2)
rule.Evento "prescrizione.associabili", 1, regole, a
WScript.Echo "associabili Dim a(2): " & a(2) & " " & a(0).CodiceDMR & " " & a(1).CodiceDMR

Dim v
v = Array(NewRiga(2, "||||*", "B1"), NewRiga(2, "||||*", "B2"), True)
rule.Evento "prescrizione.associabili", 3, regole, v
WScript.Echo "associabili Array(): " & v(2) & " " & UBound(v)

' refresh: a "*" service is limited to one per prescription.
Dim q, riga
Set riga = NewRiga(2, "||||*", "R1")
q = Array(riga, False)
rule.Evento "prescrizione.refresh", 1, regole, q
WScript.Echo "refresh: MassimaQtPerRicetta=" & riga.MassimaQtPerRicetta & " (" & TypeName(riga.MassimaQtPerRicetta) & ") Param(1)=" & q(1)

Set rule = Nothing
WScript.Echo "end"
