-- The delivery routes: stops renumbered through an in-memory copy, tickets
-- of marked clients put on the truck, finished deliveries removed.

INSERT INTO RouteCl (ClientNum, ClientNum2, Num, "Order", ClientName) VALUES (100, 0, 5, 2.5, 'RIVERA');
INSERT INTO RouteCl (ClientNum, ClientNum2, Num, "Order", ClientName) VALUES (101, 0, 5, 1, 'SOTO');
INSERT INTO RouteCl (ClientNum, ClientNum2, Num, "Order", ClientName) VALUES (102, 1, 5, 7, 'DIAZ');
INSERT INTO RouteCl (ClientNum, ClientNum2, Num, "Order", ClientName) VALUES (100, 0, 6, 9, 'RIVERA');
INSERT INTO RouteDeliv (Checked, ClientNum, ClientNum2, Route) VALUES ('Y', 101, 0, 5);
INSERT INTO RouteDeliv (Checked, ClientNum, ClientNum2, Route) VALUES ('N', 102, 1, 5);

CREATE TABLE "memory\RouteClO"
(
   "ClientNum" INTEGER,
   "ClientNum2" INTEGER,
   "Num" INTEGER,
   "Order" FLOAT,
   "ClientName" VARCHAR(20),
   "Address1" VARCHAR(15),
   "Address2" VARCHAR(15),
   "City" VARCHAR(10),
   "Zip" VARCHAR(10),
   "Telephone1" VARCHAR(15),
   "Telephone2" VARCHAR(10),
   "Comments" VARCHAR(25),
   "MapStr" VARCHAR(10),
   "MapBlob" BLOB,
   "MapNum" FLOAT,
   "Delivered" VARCHAR(1),
   "DeliveryTime1" TIME,
   "DeliveryTime2" TIME,
   "Monday" VARCHAR(1),
   "Tuesday" VARCHAR(1),
   "Wednesday" VARCHAR(1),
   "Thursday" VARCHAR(1),
   "Friday" VARCHAR(1),
   "Saturday" VARCHAR(1),
   "Sunday" VARCHAR(1),
   "VisitDay" DATE,
   "Flag1" VARCHAR(10),
   "AutoIncV" AUTOINC
);

insert into "\memory\RouteClO" from select * from RouteCl RR
where rr.num=5
order by RR.order;
select ClientNum, AutoIncV from "\memory\RouteClO" order by AutoIncV;

UPDATE Routecl Set
Routecl.order=Rclo.autoincV
FROM RouteCL
INNER JOIN
"\memory\RouteCLo" Rclo
on
Routecl.ClientNum=Rclo.ClientNum
and
Routecl.ClientNum2=Rclo.ClientNum2
where Routecl.Num = 5;
select Num, ClientNum, "Order" from RouteCl order by Num, ClientNum;

update Inv
 set 
inv.conv = 'Truck'
from Inv  
where 
inv.pat in ( select clientnum from routedeliv where checked ='Y');
select Num, Conv from inv order by Num;

select  * from routeCl
where num = 5
and ClientNum in (select ClientNum from routedeliv)
order by order;

delete from routedeliv
where
route = 5
and checked ='Y';
select ClientNum, Checked from routedeliv;
