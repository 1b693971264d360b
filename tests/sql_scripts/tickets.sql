-- Statements of the counter around one ticket (number 1001, client 100):
-- its sums, the lines copied to the history when it is saved, and the
-- ticket brought back from the history.

select sum(totpc1*numi),sum(totpc2*numi) from Invl 
where (Num = 1001) and  (menunum between 13 and  16);

select count(desc) ML from invl
where length(desc) >27
and
num = 1001 ;

select sum((chrg*numi)) SUMChrg,
sum(((ExtLupch-chrg)*numi)) SUMpromo,
sum(totpc1*numi),sum(totpc2*numi) from Invl 
where Num = 1001
and  
(upper(desc) like '%PROMO%' );

select sum(Ext),sum(totpc1*numi),sum(totpc2*numi) , sum( if(UpchMenu>10000,totpc1*numi,0 ) )  pcpi from Invl 
where Num = 1001;

select sum( totpc1* numi) pcs from invl
where  num =1001;

select * from Inv
where conv= 'FAST'
and
ddate >='2020-03-01'
and 
ddate <= '2020-03-31'
order by ddate,num;

delete from histl where num = 1001;
insert Into histL 
select * from InvL
where Num = 1001;
select Num, Numi, "Desc" from histl where num = 1001 order by "Desc";

delete from inv where num = 1001;
delete from invl where num = 1001;
insert into inv
select * from hist
where num =1001;
insert into invl
select * from Histl H
where H.num =1001;
select Num, PatName, TailoDollar, DateP from inv where num = 1001;
select Num, Numi, "Desc" from invl where num = 1001 order by "Desc";
