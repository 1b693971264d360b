-- Cards on file, accounts receivable and birthday messages (values filled
-- in); the card number columns widened first.

INSERT INTO PatCC (Num, Num2, CardNum, CardNum2, ExpYear, ExpMonth) VALUES (102, 1, 'tok-102', 'tok-102b', 2030, 12);
INSERT INTO PatCC (Num, Num2, CardNum, ExpYear, ExpMonth) VALUES (100, 0, 'tok-100', 2031, 1);
INSERT INTO Birthday (Num, Num2, BMonth, BDay) VALUES (102, 1, 4, 9);
INSERT INTO ARLi (Client, InvNum, Num, "Date", Total) VALUES (7, 901, 1, '2099-01-05', 25);
INSERT INTO ArInvNum (ARClient, InvNum, Department, "Select") VALUES (5, 1003, 'A', 'Yes');
INSERT INTO ArInvNum (ARClient, InvNum, Department, "Select") VALUES (5, 4444, 'B', 'No');

Alter Table patcc
Redefine Cardnum CHAR(50), 
Redefine Cardnum2 CHAR(50);

select num,num2,LastNames as LastName, FirstName,Balance,cc.CardNum
from pat, patcc cc
where 
num = cc.num
and
num2= cc.num2
and balance >0 
and cc.cardnum is not null
order by num, num2;

select i.selected Sel, i.Num, i.Pat, i.Pat2,i.patname Client, i.Route,i.Conv, 
i.total+i.tax1+i.tax2-i.deposit Balance, i.tax1 , i.tax2,i.ddate,
c.Cardnum,c.Cardnum2, c.Expyear,c.Expmonth
from inv i
inner join patcc c
on i.pat = c.num and i.pat2 = c.num2
where (deposit < total+tax1+tax2) and (c.cardnum >'')
and (i.ddate <= current_date)
order by i.pat;

select distinct a.client, h.patname from arli as a, hist as h
where a.invnum=h.num
order by a.client;

select t1.select as Select, InvNum, T2.date as InvDate, Department, t2.patname as Description, t2.total as Total, 
t2.tax1 +t2.tax2 as Tax, T2.deposit as Paid , Total - t2.deposit as gTotal
from arinvnum as T1 LEFT  JOIN  inv as T2 on T1.invnum = t2.num
where ARClient = 5
order by invnum,Department;

select Bmonth, Bday, e.Email, e.flag1 SMS from birthday b, emailcli e
where b.num = e.num and b.num2= e.num2;

select num,num2,Addr1,Addr2,ID1,Id2 from pat
where Statement = 'S' ;
