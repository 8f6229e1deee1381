' The driver as a business platform's script sees it: created by its ProgID, called late-bound
' through IDispatch, with this script's own variables passed by reference and arrays built here.
'
' Arguments: the COM number of the virtual register, the folder the equipment manager names.
' Every check prints one line, "ok <what>: <values>" or "FAIL <what>: <values>"; the last line
' is "suite done" followed by the number of failures. Kept in UTF-8 in the repository and
' handed to the script host in its ANSI code page (1251).
Option Explicit
On Error Resume Next

Dim failures : failures = 0
Dim portNumber : portNumber = CInt(WScript.Arguments(0))
Dim managerFolder : managerFolder = WScript.Arguments(1)

Sub Check(what, ok, text)
  If ok Then
    WScript.Echo "ok " & what & ": " & text
  Else
    WScript.Echo "FAIL " & what & ": " & text
    failures = failures + 1
  End If
End Sub

' Number of dimensions of an array (0 for anything else).
Function Dims(v)
  On Error Resume Next
  Dims = 0
  If Not IsArray(v) Then Exit Function
  Dim n, probe
  For n = 1 To 3
    Err.Clear
    probe = UBound(v, n)
    If Err.Number <> 0 Then
      Err.Clear
      Exit Function
    End If
    Dims = n
  Next
End Function

' One text form of any value: arrays as [a, b], tables row by row as [[row], [row]].
Function Show(v)
  If IsObject(v) Then
    Show = "<object>"
  ElseIf IsArray(v) Then
    Dim parts, i, j, row
    parts = ""
    If Dims(v) = 2 Then
      For j = LBound(v, 2) To UBound(v, 2)
        row = ""
        For i = LBound(v, 1) To UBound(v, 1)
          If i > LBound(v, 1) Then row = row & ", "
          row = row & Show(v(i, j))
        Next
        If j > LBound(v, 2) Then parts = parts & ", "
        parts = parts & "[" & row & "]"
      Next
    Else
      For i = LBound(v) To UBound(v)
        If i > LBound(v) Then parts = parts & ", "
        parts = parts & Show(v(i))
      Next
    End If
    Show = "[" & parts & "]"
  ElseIf IsEmpty(v) Then
    Show = "Empty"
  ElseIf IsNull(v) Then
    Show = "Null"
  ElseIf VarType(v) = vbBoolean Then
    If v Then Show = "True" Else Show = "False"
  ElseIf VarType(v) = vbDate Then
    Show = Year(v) & "-" & Right("0" & Month(v), 2) & "-" & Right("0" & Day(v), 2) & " " & _
           Right("0" & Hour(v), 2) & ":" & Right("0" & Minute(v), 2) & ":" & Right("0" & Second(v), 2)
  Else
    ' Numbers with a full stop whatever the user's locale says.
    Show = Replace(CStr(v), ",", ".")
  End If
End Function

' Whether OutData is the failure pair [code, text].
Function IsFailure(out, code, text)
  IsFailure = False
  If Not IsArray(out) Then Exit Function
  If UBound(out) <> 1 Then Exit Function
  IsFailure = (VarType(out(0)) = vbLong And out(0) = code And out(1) = text)
End Function

' The value of setting `id` in the settings exchange form; Empty when there is none.
Function SettingValue(form, id)
  SettingValue = Empty
  Dim table, j
  table = form(0)
  For j = LBound(table, 2) To UBound(table, 2)
    If table(0, j) = id Then SettingValue = table(1, j)
  Next
End Function

' The data of a document printed from the built-in template: a header, one line, the total.
' Each section's parameters are a [name, value] table (fixed sizes: Wine's script engine
' stumbles over ReDim of a local array).
Function TemplateData(cashier)
  Dim d(1, 2), header(1, 1), line(1, 2), total(1, 0)
  header(0, 0) = "Title" : header(1, 0) = "Справка"
  header(0, 1) = "Cashier" : header(1, 1) = cashier
  line(0, 0) = "Name" : line(1, 0) = "Хлеб"
  line(0, 1) = "Quantity" : line(1, 1) = CDbl(2)
  line(0, 2) = "Sum" : line(1, 2) = CDbl(91)
  total(0, 0) = "Total" : total(1, 0) = CDbl(91)
  d(0, 0) = "Header" : d(1, 0) = header
  d(0, 1) = "Line" : d(1, 1) = line
  d(0, 2) = "Total" : d(1, 2) = total
  TemplateData = d
End Function

' The host's equipment manager: the driver calls it back by name.
Class EquipmentManager
  Public Folder
  Public Asked

  Public Function GetAppProperty(DeviceID, PropName, Value)
    Asked = Asked & PropName & ";"
    GetAppProperty = True
    Select Case PropName
      Case "ModelsFolder", "DevicesFolder"
        Value = Folder
      Case "Language"
        Value = "ru"
      Case Else
        GetAppProperty = False
    End Select
  End Function

  Public Function WriteLog(DeviceID, Name, Text, EventType)
    WriteLog = True
  End Function

  Public Function TaskState(DeviceID, Percent, Description)
    TaskState = True
  End Function

  Public Function DataEvent(DeviceID, EventName, Data, ExtData)
    DataEvent = True
  End Function

  Public Function ErrorEvent(DeviceID, ErrorName, Description, ExtData)
    ErrorEvent = True
  End Function
End Class

Dim driver, result, outData, description, form

' --- Creation and the settings exchange ---------------------------------------------------
Set driver = CreateObject("tarnEq.KorundONLINE")
Check "CreateObject", Err.Number = 0 And IsObject(driver), Err.Number & " " & TypeName(driver)
If Err.Number <> 0 Then
  WScript.Echo "suite done " & (failures + 1)
  WScript.Quit 1
End If

outData = Empty
result = driver.GetSettings("", outData, 0)
Check "GetSettings", Err.Number = 0 And result = True And Dims(outData) = 1, _
      Show(result) & " " & Dims(outData(0)) & " " & (UBound(outData(0), 1) + 1) & " columns"
form = outData
Dim table, j
table = form(0)
For j = LBound(table, 2) To UBound(table, 2)
  WScript.Echo "setting " & table(0, j) & " = " & Show(table(1, j)) & " (" & table(2, j) & ")"
Next

' Change the port, the model and the default timeout.
For j = LBound(table, 2) To UBound(table, 2)
  Select Case table(0, j)
    Case "PortNumber" : table(1, j) = portNumber
    Case "Model" : table(1, j) = 1
    Case "DefaultTimeOut" : table(1, j) = 30
  End Select
Next
form(0) = table
outData = Empty
result = driver.SetSettings(form, outData, 0)
Check "SetSettings", Err.Number = 0 And result = True, Show(result) & " " & Show(outData)
result = driver.GetSettings("", outData, 0)
Dim id
For Each id In Array("PortNumber", "Model", "DefaultTimeOut")
  If Not IsEmpty(SettingValue(outData, id)) Then
    WScript.Echo "setting after SetSettings " & id & " = " & Show(SettingValue(outData, id))
  End If
Next

' --- Failures as the platform sees them -------------------------------------------------------
outData = Empty
result = driver.SetSettings("not a table", outData, 0)
Check "SetSettings with a wrong InData", Err.Number = 0 And result = False And _
      IsFailure(outData, 1004, "Ошибка входных параметров команды"), Show(result) & " " & Show(outData)

Err.Clear
result = driver.NoSuchMethod(1, 2)
Check "unknown method", Err.Number = 438, Err.Number
Err.Clear

result = driver.GetSettings("", outData, "not a number")
Check "TimeOut that is not a number", Err.Number = 5, Err.Number
Err.Clear

' --- The device and fiscal methods against the virtual register -------------------------------
Dim manager
Set manager = New EquipmentManager
manager.Folder = managerFolder
description = ""
result = driver.Init(manager, description)
Dim initError, initResult, initDescription
initError = Err.Number : initResult = result : initDescription = description
If Err.Number = 438 Then
  Err.Clear
  WScript.Echo "section device: not present"
Else
  WScript.Echo "section device: run"
  Dim other
  Set other = CreateObject("tarnEq.KorundONLINE")
  description = ""
  result = other.Init("not a manager", description)
  Check "Init without a manager", Err.Number = 0 And result = False, Show(result) & " " & description
  result = other.Open("Korund-2", description)
  Check "Open before Init", Err.Number = 1001, Err.Number & " " & Err.Description
  Err.Clear
  Set other = Nothing

  Check "Init", initError = 0 And initResult = True, Show(initResult) & " " & initDescription
  Check "manager asked for", InStr(manager.Asked, "ModelsFolder;") > 0, manager.Asked

  description = ""
  result = driver.Open("Korund-1", description)
  Check "Open", Err.Number = 0 And result = True, Show(result) & " " & description

  outData = Empty
  result = driver.GetDeviceInfo("", outData, 0)
  Check "GetDeviceInfo", Err.Number = 0 And result = True And UBound(outData) = 14, _
        Show(result) & " " & Show(outData)
  Dim isFiscal : isFiscal = (outData(0) = "FiscalPrinter")
  Check "no settings window in this build", outData(8) = False, Show(outData(8))

  outData = Empty
  result = driver.ShowSettingsDlg("", outData, 0)
  Check "ShowSettingsDlg", result = False And _
        IsFailure(outData, 1003, "Команда не поддерживается устройством"), Show(result) & " " & Show(outData)

  result = driver.GetSettings("", outData, 0)
  form = outData
  table = form(0)
  For j = LBound(table, 2) To UBound(table, 2)
    Select Case table(0, j)
      Case "PortNumber" : table(1, j) = portNumber
      Case "Model" : table(1, j) = 1
      Case "DebugLogEnabled" : table(1, j) = True
      Case "MaxReceiptRowLength" : table(1, j) = 40  ' templates as wide as model 1's line
    End Select
  Next
  form(0) = table
  result = driver.SetSettings(form, outData, 0)
  Check "SetSettings port, model and debug log", result = True, Show(result) & " " & Show(outData)

  outData = Empty
  result = driver.Enable("", outData, 0)
  Check "Enable", Err.Number = 0 And result = True, Show(result) & " " & Show(outData)

  If Not isFiscal Then
    WScript.Echo "section fiscal: not present"
  Else
    WScript.Echo "section fiscal: run"

    outData = Empty
    result = driver.OpenDay(Array("1", "Иванов И.И."), outData, 0)
    Check "OpenDay", result = True And UBound(outData) = 3, Show(result) & " " & Show(outData)

    ' One position of 2 x 50.00 with a 10.00 discount, paid in cash and by card.
    Dim items(21, 0), payments(4, 1), common(22), k
    For k = 0 To 21 : items(k, 0) = Empty : Next
    items(0, 0) = "Карандаш простой"
    items(2, 0) = "A-100"
    items(3, 0) = 1
    items(4, 0) = CCur(50)
    items(5, 0) = CDbl(2)
    items(6, 0) = "Скидка"
    items(7, 0) = CCur(10)
    items(8, 0) = CCur(0)
    items(9, 0) = CCur(90)
    items(10, 0) = 1
    payments(0, 0) = 0 : payments(1, 0) = CCur(40) : payments(2, 0) = "" : payments(3, 0) = "Наличные"
    payments(0, 1) = 1 : payments(1, 1) = CCur(50) : payments(2, 1) = "" : payments(3, 1) = "Карта"
    For k = 0 To 22 : common(k) = Empty : Next
    common(0) = 0
    common(1) = True
    common(3) = CCur(90)
    common(4) = CCur(0)
    common(12) = "Иванов И.И."
    outData = Empty
    result = driver.PrintReceipt(Array(items, payments, common), outData, 0)
    Check "PrintReceipt", result = True And UBound(outData) = 3, Show(result) & " " & Show(outData)

    outData = Empty
    result = driver.GetCountersInfo("", outData, 0)
    Check "GetCountersInfo", result = True And UBound(outData) = 1 And IsArray(outData(0)) And _
          Dims(outData(1)) = 2, _
          Show(result) & " " & Dims(outData(0)) & " " & Dims(outData(1))
    WScript.Echo "counters " & Show(outData(0))
    WScript.Echo "payments " & Show(outData(1))

    outData = Empty
    result = driver.PrintReceipt(Array(items), outData, 0)
    Check "PrintReceipt with a wrong InData", result = False And _
          IsFailure(outData, 1004, "Ошибка входных параметров команды"), Show(result) & " " & Show(outData)

    ' Templates: the built-in one, kept as XML in the driver, and a copy of it uploaded under
    ' another number; both print on the register.
    Dim builtIn, sectionNames
    outData = Empty
    result = driver.DownloadTemplate(Array(0), outData, 0)
    Check "DownloadTemplate 0", result = True And UBound(outData) = 1 And Dims(outData(1)) = 2, _
          Show(result) & " " & Show(outData(0)) & " " & Dims(outData(1))
    builtIn = outData(1)
    sectionNames = ""
    For j = LBound(builtIn, 2) To UBound(builtIn, 2)
      sectionNames = sectionNames & " " & builtIn(0, j)
    Next
    WScript.Echo "template 0 sections:" & sectionNames

    outData = Empty
    result = driver.PrintTemplateDocument(Array(TemplateData("Петров П.П."), 0, 0), outData, 0)
    Check "PrintTemplateDocument 0", result = True, Show(result) & " " & Show(outData)

    outData = Empty
    result = driver.UploadTemplate(Array(7, "Справка из шаблона 0", builtIn), outData, 0)
    Check "UploadTemplate 7", result = True, Show(result) & " " & Show(outData)
    outData = Empty
    result = driver.DownloadTemplate(Array(7), outData, 0)
    Check "DownloadTemplate 7", result = True And Show(outData(1)) = Show(builtIn), _
          Show(result) & " " & Show(outData(0))
    outData = Empty
    result = driver.PrintTemplateDocument(Array(TemplateData("Сидоров С.С."), 7, 0), outData, 0)
    Check "PrintTemplateDocument 7", result = True, Show(result) & " " & Show(outData)

    outData = Empty
    result = driver.DownloadTemplate(Array(6), outData, 0)
    Check "DownloadTemplate of a missing template", result = False And _
          IsFailure(outData, 3007, "Шаблон не найден"), Show(result) & " " & Show(outData)

    outData = Empty
    result = driver.PrintZReport(Array(Empty, "Иванов И.И."), outData, 0)
    Check "PrintZReport", result = True And UBound(outData) = 3, Show(result) & " " & Show(outData)
  End If

  outData = Empty
  result = driver.Disable("", outData, 0)
  Check "Disable", Err.Number = 0 And result = True, Show(result) & " " & Show(outData)

  result = driver.Close()
  Check "Close", Err.Number = 0 And result = True, Show(result)
End If

Set driver = Nothing
WScript.Echo "suite done " & failures
