-- Rows of the program's tables that the scripts work on. Dates are far in
-- the past (2019, 2020) or far ahead (2099) of any day the tests run on, so
-- that conditions on CURRENT_DATE always take the same rows.
INSERT INTO pat (Num, Num2, LastNames, FirstName, Telephone, Addr1, Addr2, Id1, Id2, Statement, Class, LastTrans, Balance, Message1, VoidActivity)
VALUES (100, 0, 'RIVERA', 'ANA', '7875550100', 'CALLE 1', 'PONCE', 'A', '00716', 'S', '', '2020-01-15', 10, 'note', 0);
INSERT INTO pat (Num, Num2, LastNames, FirstName, Telephone, Addr1, Addr2, Id1, Id2, Statement, Class, LastTrans, Balance, Message1, VoidActivity)
VALUES (101, 0, 'SOTO', 'LUIS', '7875550101', 'CALLE 2', 'PONCE', 'B', '00717', '', 'Y', '2099-01-01', 0, '', 1);
INSERT INTO pat (Num, Num2, LastNames, FirstName, Telephone, Addr1, Addr2, Id1, Id2, Statement, Class, LastTrans, Balance, Message1, VoidActivity)
VALUES (102, 1, 'DIAZ', 'EVA', '7875550102', 'CALLE 3', 'YAUCO', 'C', '00698', 'H', '', '2099-02-01', 5.5, '', 0);

INSERT INTO inv (Num, Pat, Pat2, PatName, "Date", Ddate, Oper, Wsid, Shift, WhoP, Post, Tailor, Color, Total, TotalHL, Tax2, Deposit, Tax1, Route, Conv, Toti, Toti2, Selected, TailoDollar)
VALUES (1001, 100, 0, 'RIVERA ANA', '2020-03-01', '2020-03-04', 'A1', 1, 1, 0, TRUE, FALSE, 0, 20, 20, 1, 0, 2, '1', 'FAST', 3, 0, 'Yes', 0);
INSERT INTO inv (Num, Pat, Pat2, PatName, "Date", Ddate, Oper, Wsid, Shift, WhoP, Post, Tailor, Color, Total, TotalHL, Tax2, Deposit, Tax1, Route, Conv, Toti, Toti2, Selected, TailoDollar)
VALUES (1002, 101, 0, 'SOTO LUIS', '2099-03-01', '2099-03-04', 'A1', 1, 1, 0, FALSE, TRUE, 0, 15, 18, 0.5, 5, 1, '2', '', 2, 0, 'No', 0);
INSERT INTO inv (Num, Pat, Pat2, PatName, "Date", Ddate, Oper, Wsid, Shift, WhoP, Post, Tailor, Color, Total, TotalHL, Tax2, Deposit, Tax1, Route, Conv, Toti, Toti2, Selected, TailoDollar)
VALUES (1003, 102, 1, 'DIAZ EVA', '2099-04-01', '2099-04-10', 'B2', 2, 2, 0, TRUE, FALSE, 1, 30, 30, 1.5, 30, 3, '2', 'A12', 5, 1, 'Yes', 0);

INSERT INTO invl (Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (1001, 2, 'SHIRT', 1, 0, 1, 4, 4, 1, 1, 1, 2, TRUE, 15);
INSERT INTO invl (Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (1001, 1, 'PANTS PROMO WITH A LONG TEXT', 2, 0, 2, 12, 14, 13, 2, 1, 12, TRUE, 10001);
INSERT INTO invl (Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (1002, 1, 'DRESS', 2, 1, 1, 15, 15, 14, 1, 1.5, 15, FALSE, 15);
INSERT INTO invl (Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (1003, 5, 'SHIRT', 1, 0, 1, 30, 30, 1, 1, 1, 6, TRUE, 15);
INSERT INTO invl (Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (9999, 1, 'ORPHAN', 1, 0, 1, 1, 1, 1, 1, 1, 1, TRUE, 15);

INSERT INTO hist (Num, Pat, Pat2, PatName, "Date", Ddate, Oper, Wsid, Shift, DateP, WhoP, Post, Tailor, Color, Total, TotalHL, Tax2, Deposit, Tax1, Route, Conv, Toti, Toti2, Selected, TailorDollar)
VALUES (900, 100, 0, 'RIVERA ANA', '2019-05-01', '2019-05-03', 'A1', 1, 1, '2019-05-10', 0, FALSE, FALSE, 0, 10, 10, 0.5, 0, 1, '1', '', 2, 0, 'No', 0);
INSERT INTO hist (Num, Pat, Pat2, PatName, "Date", Ddate, Oper, Wsid, Shift, DateP, WhoP, Post, Tailor, Color, Total, TotalHL, Tax2, Deposit, Tax1, Route, Conv, Toti, Toti2, Selected, TailorDollar)
VALUES (901, 101, 0, 'SOTO LUIS', '2099-01-05', '2099-01-08', 'A1', 1, 1, '2099-01-30', 0, FALSE, FALSE, 2, 25, 30, 1, 0, 2, '2', '', 4, 0, 'No', 0);
INSERT INTO hist (Num, Pat, Pat2, PatName, "Date", Ddate, Oper, Wsid, Shift, DateP, WhoP, Post, Tailor, Color, Total, TotalHL, Tax2, Deposit, Tax1, Route, Conv, Toti, Toti2, Selected, TailorDollar)
VALUES (1001, 100, 0, 'RIVERA ANA', '2020-03-01', '2020-03-04', 'A1', 1, 1, '2020-03-20', 0, TRUE, FALSE, 0, 20, 20, 1, 0, 2, '1', 'FAST', 3, 0, 'Yes', 0);

INSERT INTO histl (RecNum, Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (1, 900, 2, 'SHIRT', 1, 0, 1, 4, 4, 1, 1, 1, 2, TRUE, 15);
INSERT INTO histl (RecNum, Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (2, 901, 1, 'COAT', 3, 0, 2, 25, 25, 14, 1, 1, 25, TRUE, 15);
INSERT INTO histl (RecNum, Num, Numi, "Desc", Totpc1, Totpc2, Dist, Ext, ExtLUpch, MenuNum, MenuOpt, DifRate, Chrg, Taxable, UpchMenu)
VALUES (3, 777, 1, 'LOST', 1, 0, 1, 1, 1, 1, 1, 1, 1, TRUE, 15);

INSERT INTO trans ("Date", InvNum, Pay, Disc, Credit, Oper, Pat, Pat2, "Time", Wsid, Shift, Discl, Tax1, Tax2, Cash, Card, CardType, "Type", Route)
VALUES ('2020-03-01', 1001, 22, 0, 0, 'A1', 100, 0, '10:00:00', 1, 1, 0, 2, 1, 22, 0, 0, 'P', '1');
INSERT INTO trans ("Date", InvNum, Pay, Disc, Credit, Oper, Pat, Pat2, "Time", Wsid, Shift, Discl, Tax1, Tax2, Cash, Card, CardType, "Type", Route)
VALUES ('2099-03-01', 1002, 5, 0, 0, 'A1', 101, 0, '11:00:00', 1, 1, 0, 0, 0, 0, 5, 2, 'PP', '2');
INSERT INTO trans ("Date", InvNum, Pay, Disc, Credit, Oper, Pat, Pat2, "Time", Wsid, Shift, Discl, Tax1, Tax2, Cash, Card, CardType, "Type", Route)
VALUES ('2099-03-01', 1002, 11, 1, 0, 'B2', 101, 0, '12:00:00', 2, 2, 0, 1, 0.5, 11, 0, 0, 'C', '2');
INSERT INTO trans ("Date", InvNum, Pay, Disc, Credit, Oper, Pat, Pat2, "Time", Wsid, Shift, Discl, Tax1, Tax2, Cash, Card, CardType, "Type", Route)
VALUES ('2099-04-01', 1003, 34.5, 0, 34.5, 'B2', 102, 1, '09:30:00', 2, 1, 0, 3, 1.5, 0, 34.5, 5, 'Ba', '2');

INSERT INTO day ("Date", TotSale, Tax1) VALUES ('2020-03-01', 20, 2);
INSERT INTO day ("Date", TotSale, Tax1) VALUES ('2099-03-01', 15, 1);

INSERT INTO Conv (Num, InvNum, "Date") VALUES ('A12', 1003, '2099-04-01');
INSERT INTO Conv (Num, InvNum, "Date") VALUES ('OLD1', 5555, '2020-01-01');
INSERT INTO Conv (Num, InvNum, "Date") VALUES ('KEEP', 1002, '2020-01-01');

INSERT INTO ConvVw ("Date", Pat, Pat2, Oper, Wsid, Shift) VALUES ('2020-01-01', 555, 0, 'A1', 1, 1);
INSERT INTO ConvVw ("Date", Pat, Pat2, Oper, Wsid, Shift) VALUES ('2020-01-01', 100, 0, 'A1', 1, 1);
INSERT INTO ConvVw ("Date", Pat, Pat2, Oper, Wsid, Shift) VALUES ('2099-01-01', 999, 0, 'B2', 2, 2);

INSERT INTO Tag (InvNum, TagNum, Color, NumP, "Date") VALUES (1001, 1, 'R', 2, '2020-01-01');
INSERT INTO Tag (InvNum, TagNum, Color, NumP, "Date") VALUES (1003, 2, 'B', 5, '2099-04-01');

INSERT INTO Attend (Employee, "Day", TimeP, InOut) VALUES ('E1', '2020-01-01', '08:00:00', 'I');
INSERT INTO Attend (Employee, "Day", TimeP, InOut) VALUES ('E1', '2099-01-01', '08:00:00', 'I');

INSERT INTO PressPcs ("Date", "Time", Employee, Pieces) VALUES ('2024-05-01', '08:00:00', 'E1', 10);
INSERT INTO PressPcs ("Date", "Time", Employee, Pieces) VALUES ('2024-05-01', '09:00:00', 'E1', 5);
INSERT INTO PressPcs ("Date", "Time", Employee, Pieces) VALUES ('2024-05-02', '08:00:00', 'E1', 7);
INSERT INTO PressPcs ("Date", "Time", Employee, Pieces) VALUES ('2024-05-02', '08:30:00', 'E2', 3);

INSERT INTO PriceL (Num, MenuPosition, Description, Price, Pieces, UpchMenu, AddDay) VALUES (1, 1, 'SHIRT', 2, 1, 15, 0);
INSERT INTO PriceL (Num, MenuPosition, Description, Price, Pieces, UpchMenu, AddDay) VALUES (13, 2, 'PANTS', 12, 2, 50, 1);
INSERT INTO PriceL (Num, MenuPosition, Description, Price, Pieces, UpchMenu, AddDay) VALUES (14, 1, 'DRESS', 15, 2, 50, 0);
INSERT INTO PriceL (Num, MenuPosition, Description, Price, Pieces, UpchMenu, AddDay) VALUES (30, 1, 'WASH', 1, 1, 50, 3);

INSERT INTO PriceT (Num, Title) VALUES (1, 'CAMISAS');
INSERT INTO PriceT (Num, Title) VALUES (13, 'PANTALONES');
INSERT INTO PriceT (Num, Title) VALUES (60, 'CARGOS');
INSERT INTO PriceT (Num, Title) VALUES (70, 'EXTRA');

INSERT INTO Department (Num, Name, Pieces) VALUES (1, 'LAVADO', 0);
INSERT INTO Department (Num, Name, Pieces) VALUES (2, 'SECO', 0);

INSERT INTO Log ("Date", "Time", Oper, LogCode, Wsid, Shift) VALUES ('2020-01-01', '10:00:00', 'A1', 'S', 1, 1);
INSERT INTO Log ("Date", "Time", Oper, LogCode, Wsid, Shift) VALUES ('2099-01-01', '10:00:00', 'A1', 'D', 1, 1);

INSERT INTO EmailCli (Num, Num2, Email, Flag1) VALUES (100, 0, 'ana@example.com', '');
INSERT INTO EmailCli (Num, Num2, Email, Flag1) VALUES (102, 1, 'eva@example.com', '7875550102@sms.example');
